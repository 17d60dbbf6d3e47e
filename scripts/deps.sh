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
    libcli11-dev nlohmann-json3-dev libfccp-dev bash-completion
    # the accessibility, keyboard-only and Wayland runs of the window program
    dbus dbus-x11 at-spi2-core python3-pyatspi weston qt6-wayland
    # a packet analyser that opens the captures of --record
    tshark
    # reading captures back (pcap and pcapng) to replay them
    libpcap0.8-dev
    # the test that runs the documentation's command-line examples
    python3
)

# What scripts/package and the package test need besides the build.
VANTREL_PACKAGE_PACKAGES=(
    dpkg-dev file lintian appstream desktop-file-utils
)

# What the kernel stage (scripts/kernel-test) needs: QEMU for the machine,
# busybox for its initramfs; the printing system's USB backend and the USB/IP
# tools that its cases run beside the program, strace to see what it asked of
# which device, and the udev daemon whose events libusb's hotplug listens to.
VANTREL_KERNEL_PACKAGES=(
    qemu-system-x86 busybox-static
    cups usbip strace udev
    # captures of the bus through usbmon
    tcpdump
)

# What the Windows build needs: the mingw-w64 cross compilers (posix threads)
# for i686 and x86-64 (scripts/package zips vantrel.exe); scripts/windows-test
# also needs Wine for 32- and 64-bit programs. wine32 is an i386 package:
# vantrel_add_i386 first.
VANTREL_MINGW_PACKAGES=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix zip)
VANTREL_WINDOWS_PACKAGES=("${VANTREL_MINGW_PACKAGES[@]}" wine wine32 wine64)

# Adds the i386 architecture to dpkg (once); the next install updates the lists.
vantrel_add_i386() {
    dpkg --print-foreign-architectures | grep -qx i386 && return 0
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Adding the i386 architecture (for wine32)"
    $sudo dpkg --add-architecture i386
    unset VANTREL_APT_UPDATED
}
