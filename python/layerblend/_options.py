"""Options that several calls take, checked once."""
import operator


def _count(value, what):
    if isinstance(value, bool):
        raise TypeError(f"{what} must be an integer, not a bool")
    try:
        value = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an integer, not {type(value).__name__}") from None
    if value < 1:
        raise ValueError(f"{what} must be at least 1, not {value}")
    return value


def threads_value(threads):
    """0 (the machine's hardware threads) for None, else a count of at least 1."""
    return 0 if threads is None else _count(threads, "threads")


def max_pixels_value(max_pixels):
    """0 (the default limit, 8192 x 8192) for None, else a count of at least 1."""
    return 0 if max_pixels is None else _count(max_pixels, "max_pixels")


def band_rows_value(band_rows):
    """None (the bands chosen from the workers), else a count of at least 1."""
    return None if band_rows is None else _count(band_rows, "band_rows")


_LEVELS = {"fast": 1, "default": 6, "small": 9}


def level_value(compression):
    """The zlib level of a PNG compression name, as the command line's --compression."""
    try:
        return _LEVELS[compression]
    except (KeyError, TypeError):
        raise ValueError(f"compression must be 'fast', 'default' or 'small', not {compression!r}") from None
