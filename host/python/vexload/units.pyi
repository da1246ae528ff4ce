from typing import Dict, Optional, Tuple

SPACE_UNITS: Tuple[str, ...]
TIME_UNITS: Tuple[str, ...]
UNIT_WORDS: Dict[str, Tuple[Dict[str, str], Dict[str, str]]]

def ngff_unit(word: str, axis_type: str) -> Optional[str]:
    """The OME-Zarr 0.4 unit of a unit word on an axis of that type, or None."""
def ome_symbol(unit: str) -> str:
    """The OME-XML symbol of an OME-Zarr unit name."""
