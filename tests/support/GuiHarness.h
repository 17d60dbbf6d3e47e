#pragma once
// Shared pieces of the GUI tests: an emulated printer on an in-process bus,
// command texts, and the helpers that make offscreen widgets take focus.
#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "emulator/EmulatedUsbBus.h"
#include "emulator/PrinterEmulator.h"
#include "link/Diagnostics.h"
#include "support/ShowActive.h"

inline std::string Flash(const std::string& key, const std::string& value)
{
    return "Flash_Vantrel_Tool(\"" + key + "\",0,\"" + value + "\")";
}

inline std::string AsText(const vantrel::link::Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}


inline const std::vector<std::string> StartupReadCommands = {
    Flash("GET_IP_Address", "1"),
    Flash("GET_Gateway", "1"),
    Flash("GET_SerialNumber", "1"),
    "SPI_GET_SYSTEM_DATA()",
    "SPI_GET_NETWORK_CONFIG_DATA()",
    "SPI_GET_SUPPLIES_DATA()",
    "SPI_GET_ERROR_LOG_DATA()",
    "GhostRead()",
};
