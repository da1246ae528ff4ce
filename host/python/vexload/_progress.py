"""Progress of long work: a bar drawn by tqdm, or the caller's own function."""

import warnings


class Progress:
    """progress=None: nothing; True: a bar of bytes drawn by tqdm where it is
    installed; a callable: called as progress(done, total) in bytes, once at
    the start and after each step."""

    def __init__(self, progress, total, description):
        self.total = total
        self.done = 0
        self._report = None
        self._bar = None
        if progress is True:
            try:
                import tqdm  # type: ignore[import]  # no stubs in Debian
            except ImportError:
                warnings.warn("progress=True draws a bar with tqdm (Debian: python3-tqdm), which is not installed",
                              stacklevel=3)
            else:
                self._bar = tqdm.tqdm(total=total, desc=description, unit="B", unit_scale=True, unit_divisor=1024,
                                      leave=False)
        elif callable(progress):
            self._report = progress
        elif progress not in (None, False):
            raise TypeError(f"progress is True, a callable or None, not {progress!r}")
        if self._report is not None:
            self._report(0, total)

    def advance(self, count):
        self.done += count
        if self._bar is not None:
            self._bar.update(count)
        if self._report is not None:
            self._report(self.done, self.total)

    def close(self):
        if self._bar is not None:
            self._bar.close()
            self._bar = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
