// Applying a native edit (the plug-in's target tree, with its operations) to the native configuration
// with the NETCONF semantics of merge, replace, create, delete and remove.
#pragma once

#include <libyang/libyang.h>

#include "datastore.hpp"
#include "edit_log.hpp"
#include "ymap_host/host.hpp"

namespace ymapd
{

// Operation codes of the target tree (0 merge, 1 replace, 2 create, 3 delete, 4 remove) and "none".
constexpr int kOpNone = -1;
constexpr int kOpMerge = 0;
constexpr int kOpReplace = 1;
constexpr int kOpCreate = 2;
constexpr int kOpDelete = 3;
constexpr int kOpRemove = 4;

// Applies every top node of `edit` to `tree` (the native configuration in `ctx`), `default_op` in
// force where the edit names none, in place: every change goes into `log`; an entry of a list ordered
// by user that carries yang:insert (and yang:key) is placed as it asks.  On a refusal (data-exists,
// data-missing, unknown-element, missing-element, invalid-value, bad-attribute) returns false; `tree`
// is then partly edited, and `log` takes it back.
bool apply_native_edit(const ly_ctx *ctx, const yhost::Target &edit, int default_op, lyd_node **tree, EditLog *log,
                       Refusal *refusal);

// The IETF path of a native target node (list entries named by their key), for error-path.
std::string ietf_path(const yhost::Target &tree, const yhost::TargetNode *node);

} // namespace ymapd
