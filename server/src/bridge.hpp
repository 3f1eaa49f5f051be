// The plug-in, loaded by file name, and the two directions the device uses it for: IETF requests
// (read filters, edits) to native requests, and native data to IETF data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "refusal.hpp"
#include "ymap_host/host.hpp"

namespace ymapd
{

// Request kinds the plug-in knows.
constexpr int32_t kKindGetConfig = 0;
constexpr int32_t kKindEdit = 1;
constexpr int32_t kKindGet = 10;

// A translation the plug-in refused, or input it was never given.
using TranslationError = Refusal;

// A native request made from an IETF one; its target tree lives as long as this.
struct NativeRequest {
    std::unique_ptr<yhost::SourceTree> source; // the IETF request as the plug-in read it
    std::unique_ptr<yhost::Request> request;
    const yhost::Target &target() const { return request->target_tree(); }
};

class Bridge
{
  public:
    bool load(const std::string &path, std::string *error);
    void set_log(bool on) { log_ = on; }

    // `ietf` holds zero or more top elements, each an IETF nacm element (anything else is refused with
    // unknown-namespace or unknown-element).  Kind: get-config, get (reads) or edit.
    bool to_native(const std::string &ietf, int32_t kind, NativeRequest *out, TranslationError *error) const;

    // Native data (XML: nacm configuration and/or aaa-nacm counters, or nothing) to IETF data (XML,
    // top elements).
    // `prefixes` are declared on the top elements.  With `report_losses` (data read whole, not a
    // selection of it), each native node with no IETF form is named on standard error, or in
    // `losses` (one warning line each) when it is given.
    bool to_ietf(const std::string &native, int32_t kind,
                 const std::vector<std::pair<std::string, std::string>> &prefixes, std::string *ietf,
                 TranslationError *error, bool report_losses = false, std::vector<std::string> *losses = nullptr) const;

  private:
    std::unique_ptr<yhost::Plugin> plugin_;
    yhost::Plugin::Walker ietf_to_native_ = nullptr;
    yhost::Plugin::Walker config_to_ietf_ = nullptr;
    yhost::Plugin::Walker counters_to_ietf_ = nullptr;
    bool log_ = false;
};

// The NETCONF error-tag for a result code of the plug-in.
const char *error_tag_for(uint32_t code);

} // namespace ymapd
