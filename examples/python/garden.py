"""The example scene through the Python package: its layers listed, the
document flattened (the pixels of `layerblend flatten`), and the picture
blended with a colour.

    python3 examples/python/garden.py OUT_DIR
"""
import os
import sys

import numpy as np
import layerblend as lb

out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
os.chdir(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the examples folder

doc = lb.open("garden.psd")                       # or garden.ora: the same scene
for layer in doc.layers():                        # bottom first; nothing decoded yet
    print(f"{layer.name:8} {layer.mode} at {layer.opacity:.0%}, {layer.width} x {layer.height}")
picture = lb.flatten(doc)                         # (160, 240, 4) uint8, RGBA
lb.write_png(picture, os.path.join(out, "garden.png"))  # byte for byte `layerblend flatten`
shade = np.array([40, 60, 200, 128], np.uint8)    # one pixel, broadcast
lb.write_png(lb.blend("multiply", picture, shade), os.path.join(out, "garden-blue.png"))
