#!/usr/bin/env bash
# Installs everything the build, the app and the tests need. Idempotent: apt runs only
# when a package is missing, npm ci only when the lock file changed since the last install.
# Only apt runs as root (through sudo for a user), so every file in the tree stays the user's.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config clang-format
  # make package: CPack finds the programs to hand to dpkg-shlibdeps with file.
  file
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin libx11-dev libxtst-dev libwayland-dev
  libgrpc++-dev protobuf-compiler protobuf-compiler-grpc libprotobuf-dev
  libleveldb-dev libsnappy-dev liburcu-dev libssl-dev
  nlohmann-json3-dev libfmt-dev libboost-dev
  libgtest-dev libgmock-dev
  xvfb xauth imagemagick openssl dbus-daemon sudo
  # A headless Wayland compositor that runs as root too, for the lost-Wayland-session test.
  weston
  nginx-light wrk
  clang libclang-rt-dev
  chromium
)

# Debian's nodejs and npm when the machine has no recent enough Node.js: they fetch the pinned one.
if [ -f ui/package.json ]; then
  node_packages=$(./scripts/node.sh --apt-packages)
  read -r -a node_packages <<<"$node_packages"
  PACKAGES+=("${node_packages[@]}")
fi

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
  if ! DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "Couldn't install the Debian packages above." >&2
    release=$(. /etc/os-release 2>/dev/null && echo "${ID:-}-${VERSION_ID:-}: ${PRETTY_NAME:-}")
    case "$release" in
      debian-12:* | debian-13:*)
        echo "Check the network connection and apt's sources, then run make deps again." >&2 ;;
      *)
        echo "The set-up is made for Debian 12 and 13; this machine runs ${release#*: }." >&2
        echo "Install the missing packages' counterparts by hand, or use Debian 12 or 13." >&2 ;;
    esac
    exit 1
  fi
fi

if [ -f ui/package.json ]; then
  node_choice=$(./scripts/node.sh --install)
  { read -r node; read -r npm; } <<<"$node_choice"
  echo "Node.js for the user interface: $node ($("$node" --version))"
  if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && "$npm" ci --no-audit --no-fund) || {
      echo "Couldn't install the user interface's npm modules (ui/package-lock.json) from the npm registry." >&2
      echo "Check the network connection (and npm's proxy and registry settings), then run make deps again." >&2
      exit 1
    }
  fi
fi
