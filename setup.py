"""Builds the compiled core of the Python package with the project's CMake
build (pyproject.toml holds the package's description)."""

import os
import pathlib
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# setuptools' own build folders, beside CMake's build/.
WORK = ROOT / "build-pip"
WORK.mkdir(exist_ok=True)


class CMakeBuild(build_ext):
    """Configures the project for the interpreter running pip, builds the
    target gadrin_python only, and copies the module where setuptools
    packs it."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DGADRIN_TESTS=OFF", "-DGADRIN_BENCH=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "2")
        subprocess.run(["cmake", "--build", str(build), "--target", "gadrin_python", "-j", jobs],
                       check=True)
        built = list((build / "python" / "gadrin").glob("_gadrin*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module in {build / 'python' / 'gadrin'}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    ext_modules=[Extension("gadrin._gadrin", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(WORK)}, "egg_info": {"egg_base": str(WORK)}},
)
