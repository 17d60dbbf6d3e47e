# Sourced by the scripts: installs the Debian packages the project needs,
# only those missing, running `apt-get update` at most once.
vantrel_install_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            {
                echo "Missing Debian packages: ${missing[*]}"
                echo "They cannot be installed: this user is not root and sudo is not installed."
                echo "Either run this script as root, or install sudo (as root: apt-get install sudo,"
                echo "then add this user to the sudo group), or install the packages by hand as root:"
                echo "    apt-get install --no-install-recommends ${missing[*]}"
                echo "and run this script again."
            } >&2
            exit 1
        fi
        sudo="sudo"
    fi
    echo "Installing: ${missing[*]}"
    if [ -z "${VANTREL_APT_UPDATED:-}" ]; then
        $sudo apt-get update -qq
        export VANTREL_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

VANTREL_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config ccache
    libgtest-dev libgmock-dev libbenchmark-dev
    libusb-1.0-0-dev umockdev libumockdev-dev libglib2.0-dev
    qt6-base-dev libgl-dev libxkbcommon-dev fonts-dejavu-core
    xvfb xauth xdotool x11-utils imagemagick
    clang-14 libclang-rt-14-dev
    libcli11-dev nlohmann-json3-dev bash-completion
)

# What scripts/package and the package test need besides the build.
VANTREL_PACKAGE_PACKAGES=(
    dpkg-dev file lintian appstream desktop-file-utils
)
