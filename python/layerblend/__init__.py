"""layerblend: image-layer blending for numpy, defined to the bit.

Pictures are numpy.uint8 arrays of shape (height, width, 4): RGBA,
straight alpha, rows from the top.

    import layerblend as lb
    lb.blend("multiply", backdrop, source)            # pixelwise, broadcasting
    lb.composite([(photo, 0, 0), (shadow, 32, 40, "multiply", 0.5)])
    doc = lb.open("garden.psd")                       # OpenRaster or Photoshop
    lb.write_png(lb.flatten(doc), "garden.png")       # the bytes of `layerblend flatten`

Every call runs in the blend library, loaded through its exported boundary
with a complete host, with the GIL released: Python threads run in
parallel. Batches and bands on a Dask cluster: layerblend.dask.
"""
from ._library import library_path
from .document import Document, Group, Layer, flatten, open
from .errors import (DocumentError, LayerblendError, LayerblendMemoryError, LayerblendValueError,
                     UnsupportedFeatureWarning)
from .modes import Mode
from .pixels import blend, composite, to_pil
from .png import encode_png, read_png, write_png

__version__ = "0.1.0"
__all__ = [
    "Document", "DocumentError", "Group", "Layer", "LayerblendError", "LayerblendMemoryError",
    "LayerblendValueError", "Mode", "UnsupportedFeatureWarning", "blend", "composite", "encode_png", "flatten",
    "library_path", "open", "read_png", "to_pil", "write_png",
]
