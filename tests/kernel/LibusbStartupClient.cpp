// vantrel-libusb-startup: the yardstick for the kernel stage's timing figure.
// Makes the transfers of a recorded run with libusb directly, the least a
// program can do for them: one device search, one open and claim, then each
// transfer as the trace of the recorded run lists it (OUT transfers with the
// bytes of the wire log, IN transfers of the size asked), then release.
//
//   vantrel-libusb-startup [--printer PATH] TRACE WIRE_LOG
//
// PATH: only the interface there, named as vantrel list names it
// ("usb:2-1:1.0"); without it the first printer interface.
// TRACE holds the run's "usb: bulk-out|bulk-in|device-id ... asked N" lines (vantrel
// --trace), WIRE_LOG its OUT transfers as hex lines. Prints
// "transfers N seconds S" and exits 0 when every transfer went through.
#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Step {
    enum Kind { Out, In, DeviceId } kind = In;
    int asked = 0;
};

std::vector<unsigned char> FromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return bytes;
}

// The interface's path as vantrel names it: usb:BUS-PORT.PORT:CONFIG.INTERFACE.
std::string PathOf(libusb_device* device, int configValue, int interfaceNumber)
{
    uint8_t ports[16];
    int count = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string path = "usb:" + std::to_string(libusb_get_bus_number(device)) + "-";
    for (int p = 0; p < count; ++p)
        path += (p ? "." : "") + std::to_string(ports[p]);
    return path + ":" + std::to_string(configValue) + "." + std::to_string(interfaceNumber);
}

libusb_device_handle* OpenPrinter(libusb_context* ctx, const std::string& wanted, int& interfaceNumber,
                                  unsigned char& out, unsigned char& in)
{
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(ctx, &list);
    libusb_device_handle* handle = nullptr;
    for (ssize_t d = 0; d < count && !handle; ++d) {
        libusb_config_descriptor* config = nullptr;
        if (libusb_get_active_config_descriptor(list[d], &config) != 0)
            continue;
        for (int i = 0; i < config->bNumInterfaces && !handle; ++i) {
            const libusb_interface_descriptor& alt = config->interface[i].altsetting[0];
            if (alt.bInterfaceClass != LIBUSB_CLASS_PRINTER)
                continue;
            if (!wanted.empty() && PathOf(list[d], config->bConfigurationValue, alt.bInterfaceNumber) != wanted)
                continue;
            out = in = 0;
            for (int e = 0; e < alt.bNumEndpoints; ++e) {
                unsigned char address = alt.endpoint[e].bEndpointAddress;
                (address & LIBUSB_ENDPOINT_IN ? in : out) = address;
            }
            interfaceNumber = alt.bInterfaceNumber;
            if (libusb_open(list[d], &handle) != 0)
                handle = nullptr;
        }
        libusb_free_config_descriptor(config);
    }
    libusb_free_device_list(list, 1);
    return handle;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string wanted;
    if (argc == 5 && std::string(argv[1]) == "--printer") {
        wanted = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: vantrel-libusb-startup [--printer PATH] TRACE WIRE_LOG\n");
        return 2;
    }
    std::vector<Step> steps;
    std::ifstream trace(argv[1]);
    for (std::string line; std::getline(trace, line);) {
        std::istringstream words(line);
        std::string usb, operation, path, askedWord;
        Step step;
        if (!(words >> usb >> operation >> path >> askedWord >> step.asked) || usb != "usb:")
            continue;
        if (operation == "bulk-out")
            step.kind = Step::Out;
        else if (operation == "bulk-in")
            step.kind = Step::In;
        else if (operation == "device-id")
            step.kind = Step::DeviceId;
        else
            continue;
        steps.push_back(step);
    }
    std::vector<std::vector<unsigned char>> frames;
    std::ifstream wire(argv[2]);
    for (std::string line; std::getline(wire, line);)
        frames.push_back(FromHex(line));

    auto started = std::chrono::steady_clock::now();
    libusb_context* ctx = nullptr;
    if (libusb_init(&ctx) != 0)
        return 1;
    int interfaceNumber = 0;
    unsigned char out = 0, in = 0;
    libusb_device_handle* handle = OpenPrinter(ctx, wanted, interfaceNumber, out, in);
    if (!handle) {
        std::fprintf(stderr, "vantrel-libusb-startup: no printer opens\n");
        return 1;
    }
    bool detached = libusb_kernel_driver_active(handle, interfaceNumber) == 1 &&
                    libusb_detach_kernel_driver(handle, interfaceNumber) == 0;
    int failures = libusb_claim_interface(handle, interfaceNumber) == 0 ? 0 : 1;
    std::size_t nextFrame = 0;
    std::vector<unsigned char> buffer(1 << 16);
    for (const Step& step : steps) {
        if (failures)
            break;
        int transferred = 0;
        int r;
        if (step.kind == Step::DeviceId) {
            // bmRequestType 0xA1 (class, interface, device-to-host), GET_DEVICE_ID.
            r = libusb_control_transfer(handle, 0xA1, 0, 0, static_cast<uint16_t>(interfaceNumber << 8),
                                        buffer.data(), static_cast<uint16_t>(step.asked), 5000);
            r = r < 0 ? r : 0;
        } else if (step.kind == Step::Out) {
            if (nextFrame >= frames.size()) {
                ++failures;
                break;
            }
            std::vector<unsigned char>& frame = frames[nextFrame++];
            r = libusb_bulk_transfer(handle, out, frame.data(), static_cast<int>(frame.size()), &transferred, 5000);
        } else {
            r = libusb_bulk_transfer(handle, in, buffer.data(), step.asked, &transferred, 10000);
        }
        if (r != 0)
            ++failures;
    }
    libusb_release_interface(handle, interfaceNumber);
    if (detached)
        libusb_attach_kernel_driver(handle, interfaceNumber);
    libusb_close(handle);
    libusb_exit(ctx);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("transfers %zu seconds %.6f\n", steps.size(), seconds);
    if (failures)
        std::fprintf(stderr, "vantrel-libusb-startup: a transfer failed\n");
    return failures ? 1 : 0;
}
