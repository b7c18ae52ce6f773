#!/usr/bin/env bash
# Installs everything the build, the app and the tests need. Idempotent: apt runs only
# when a package is missing, npm ci only when the lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin libx11-dev
  libgrpc++-dev protobuf-compiler protobuf-compiler-grpc libprotobuf-dev
  libleveldb-dev libsnappy-dev libcpp-httplib-dev libssl-dev
  nlohmann-json3-dev libfmt-dev libboost-dev
  libayatana-appindicator3-1
  libgtest-dev libgmock-dev
  xvfb xauth imagemagick openssl dbus-daemon sudo
  nginx-light wrk
  clang libclang-rt-14-dev
  chromium
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Ends the script with `$1` and the advice on getting a recent enough Node.js.
need_node() {
  echo "$1" >&2
  echo "Install Node.js 20+ (for example from NodeSource or nvm); Debian 12's nodejs package is 18." >&2
  exit 1
}

if [ -f ui/package.json ]; then
  if ! command -v node >/dev/null 2>&1; then
    need_node "Node.js 20 or newer is required to build the user interface, and none is installed."
  fi
  node_major=$(node -p 'process.versions.node.split(".")[0]')
  if [ "$node_major" -lt 20 ]; then
    need_node "Node.js $(node --version) is too old: the user interface needs Node.js 20 or newer."
  fi
  if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
