"""Builds the package with the project's CMake build: the blend library, the
document library and the native module, assembled in the build folder as
they are installed, then copied into the wheel.

    pip install --no-build-isolation ./python

The build folder is ../build/pip, or LAYERBLEND_BUILD_DIR, an absolute path
(an existing build configured with -DLAYERBLEND_PYTHON=ON is reused as it
is).
"""
import os
import shutil
import subprocess
import sys

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class BuildWithCMake(build_py):
    def run(self):
        build = os.environ.get("LAYERBLEND_BUILD_DIR") or os.path.join(ROOT, "build", "pip")
        # pip runs this from a folder of its choosing: a relative path would
        # name a build nobody meant.
        if not os.path.isabs(build):
            sys.exit(f"LAYERBLEND_BUILD_DIR must be an absolute path, not {build}")
        if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
            subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                                   "-DLAYERBLEND_LIBRARY_ONLY=ON", "-DLAYERBLEND_PYTHON=ON",
                                   f"-DPython_EXECUTABLE={sys.executable}"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(4, os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", build, "--target", "layerblend_python", "-j", jobs])
        target = os.path.join(self.build_lib, "layerblend")
        shutil.rmtree(target, ignore_errors=True)
        shutil.copytree(os.path.join(build, "python", "layerblend"), target,
                        ignore=shutil.ignore_patterns("__pycache__"))


class NativeDistribution(Distribution):
    """The wheel holds native code: it is tagged for this interpreter and machine."""

    def has_ext_modules(self):
        return True


# setuptools' own files go to the build folder too, not into the sources.
SCRATCH = os.path.join(ROOT, "build", "pip-setuptools")
os.makedirs(SCRATCH, exist_ok=True)
setup(packages=["layerblend"], package_dir={"": HERE}, cmdclass={"build_py": BuildWithCMake},
      distclass=NativeDistribution,
      options={"build": {"build_base": SCRATCH}, "egg_info": {"egg_base": SCRATCH}})
