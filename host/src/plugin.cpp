// The plug-in as the device's framework sees it: a shared library opened by file name, whose entry
// points are found by name.
#include <dlfcn.h>

#include "internal.hpp"

namespace yhost
{

Plugin::Plugin(const std::string &path)
{
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        error_ = why ? why : "cannot load " + path;
    }
}

Plugin::~Plugin()
{
    if (handle_ != nullptr)
        dlclose(handle_);
}

bool Plugin::ok() const
{
    return handle_ != nullptr;
}
const std::string &Plugin::error() const
{
    return error_;
}

void *Plugin::symbol(const char *name) const
{
    if (handle_ == nullptr || name == nullptr)
        return nullptr;
    return dlsym(handle_, name);
}

namespace
{
Plugin::Walker as_walker(void *address)
{
    return reinterpret_cast<Plugin::Walker>(address);
}
} // namespace

Plugin::Walker Plugin::native_config_to_ietf() const
{
    return as_walker(symbol(YMAP_ENTRY_NATIVE_CONFIG_TO_IETF));
}

Plugin::Walker Plugin::native_counters_to_ietf() const
{
    return as_walker(symbol(YMAP_ENTRY_NATIVE_COUNTERS_TO_IETF));
}

Plugin::Walker Plugin::ietf_to_native() const
{
    return as_walker(symbol(YMAP_ENTRY_IETF_TO_NATIVE));
}

} // namespace yhost
