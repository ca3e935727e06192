"""The nineteen blend modes, by name or as the enum Mode."""
import enum
import operator

from ._library import native


def _constant(name):
    """"ColorDodge" -> "COLOR_DODGE"."""
    return "".join("_" + c if c.isupper() and i else c for i, c in enumerate(name)).upper()


class _ModeBase(enum.IntEnum):
    def __str__(self):
        return self.name

    @property
    def op_name(self):
        """The OpenRaster composite-op name ("svg:color-dodge")."""
        return _OP_NAMES[self.value]

    @classmethod
    def from_name(cls, name):
        """The mode of a name as the command line takes it: a composite-op
        name, or the mode's own in any case, with or without '-' or '_'
        ("svg:multiply", "color-dodge", "ColorDodge", "COLOR_DODGE")."""
        value = native.mode_from_name(name)
        if value is None:
            raise ValueError(f"unknown blend mode '{name}'; supported: {native.supported_op_names()}")
        return cls(value)


_MODES = native.modes()
_OP_NAMES = {value: op for value, _, op in _MODES}
Mode = _ModeBase("Mode", [(_constant(name), value) for value, name, _ in _MODES], module=__name__)
Mode.__doc__ = """A blend mode: its value is the library's BlendMode (Normal 0 to Divide 18)."""


def mode_value(mode):
    """The BlendMode value of a Mode, a name or an int from 0 to 18."""
    if isinstance(mode, str):
        return int(Mode.from_name(mode))
    if isinstance(mode, bool):
        raise TypeError("a blend mode is a Mode, a name or an int, not a bool")
    try:
        value = operator.index(mode)
    except TypeError:
        raise TypeError(f"a blend mode is a Mode, a name or an int, not {type(mode).__name__}") from None
    if value not in _OP_NAMES:
        raise ValueError(f"blend mode {value} is not one of the library's modes 0 to {len(_OP_NAMES) - 1}")
    return value
