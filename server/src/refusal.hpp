// A refused request, as the client will read it in its rpc-error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct ly_ctx;
struct lyd_node;

namespace ymapd
{

struct Refusal {
    Refusal() = default;
    Refusal(std::string t, std::string p, std::string m, std::string element = "", std::string ns = "")
        : tag(std::move(t)), path(std::move(p)), message(std::move(m)), bad_element(std::move(element)),
          bad_namespace(std::move(ns))
    {
    }

    std::string tag;           // NETCONF error-tag: "operation-failed", "data-exists", ...
    std::string path;          // error-path, may be empty
    std::string message;       // error-message
    std::string bad_element;   // error-info bad-element, may be empty
    std::string bad_namespace; // error-info bad-namespace (unknown-namespace)
    std::string bad_attribute; // error-info bad-attribute (bad-attribute)
    std::string app_tag;       // error-app-tag, may be empty
    uint32_t session_id = 0;   // error-info session-id (lock-denied)
    bool protocol = false;     // error-type protocol rather than application
    bool rpc_layer = false;    // error-type rpc: a fault of the <rpc> element itself
};

// The rpc-error of a refusal, in the ietf-netconf data of `ctx`; nullptr when it cannot be made.
lyd_node *make_error(const ly_ctx *ctx, const Refusal &refusal);

} // namespace ymapd
