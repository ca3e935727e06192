#!/usr/bin/env bash
# Installs the Debian packages the build and tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang lld llvm libgtest-dev libclang-rt-14-dev
          g++-aarch64-linux-gnu qemu-user googletest
          wine64 g++-mingw-w64-x86-64-posix
          pkg-config libspng-dev libzip-dev libpugixml-dev zlib1g-dev python3
          libbenchmark-dev libpixman-1-dev libisal-dev libdeflate-dev
          mono-runtime mono-mcs nunit-console libnunit-framework2.6.3-cil
          libmono-system-drawing4.0-cil libgdiplus chromium
          mono-devel nuget
          pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest python3-distributed
          python3-pil python3-pip python3-venv python3-setuptools python3-wheel)
# Node.js and npm come with some machine images, and Debian's npm package
# conflicts with such an npm: Debian's are installed only where missing.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
