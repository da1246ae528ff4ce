from typing import Optional, Sequence

def main(argv: Optional[Sequence[str]] = ...) -> int:
    """The command vexload: convert FILE OUT, references FILE OUT.json; returns the exit status."""
