#pragma once
// What became of a send to the printer: the settings that may not have
// reached it, and why.
#include <cstdint>
#include <string>
#include <vector>

class MaaSession;

inline constexpr const char* SerialNumberSetting = "serial number";
inline constexpr const char* IpAddressSetting = "IP address";
inline constexpr const char* GatewaySetting = "gateway";
inline constexpr const char* ParameterBlockSetting = "parameter block";

struct SendOutcome {
    // In sending order: a request of theirs failed, or the session's start or
    // end did, or the send was cancelled before they went out.
    std::vector<std::string> notApplied;
    std::string failureText;  // the first failure's text, as MaaMessage held it
    bool cancelled = false;

    bool Applied() const { return notApplied.empty(); }
    bool Missed(const std::string& setting) const;
};

// What the user is told after a send that did not wholly go through; empty
// when everything arrived.
std::string SendOutcomeMessage(const SendOutcome& outcome);

// Follows the requests of one send through the session's failure count.
class SendTracker {
public:
    explicit SendTracker(MaaSession& session) : session_(session) {}
    // The session's start or end: when it fails, every setting is in doubt.
    void Framing(int32_t status);
    void BeginSetting(const char* name);
    void EndSetting();
    SendOutcome Finish(bool cancelled);

private:
    void NoteFailure();

    MaaSession& session_;
    std::vector<std::string> settings_;
    std::vector<std::string> failed_;
    int failuresBefore_ = 0;
    bool framingFailed_ = false;
    std::string failureText_;
};
