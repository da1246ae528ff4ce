"""python -m vexload: the command vexload (vexload.cli)."""
import sys

from .cli import main

sys.exit(main())
