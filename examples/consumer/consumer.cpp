// A host of the mapping plug-in: loads it by file name as the framework does, reads an IETF
// access-control policy, has the plug-in translate it to the native edit and prints that.
// Exit status: 0 translated, 1 refused by the plug-in, 2 bad usage, 3 unreadable input, 4 no plug-in.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ymap_host/host.hpp"
#include "ymap_ietf_nacm.h"

#ifndef YMAP_CONSUMER_PLUGIN
#define YMAP_CONSUMER_PLUGIN "libymap_ietf_nacm.so"
#endif

int main(int argc, char **argv)
{
    std::string plugin_file = YMAP_CONSUMER_PLUGIN;
    int at = 1;
    if (argc == 4 && strcmp(argv[1], "--plugin") == 0) {
        plugin_file = argv[2];
        at = 3;
    }
    if (argc != at + 1) {
        fprintf(stderr, "usage: ymap-consumer [--plugin PATH] IETF_POLICY.xml\n");
        return 2;
    }

    yhost::Plugin plugin(plugin_file);
    if (!plugin.ok()) {
        fprintf(stderr, "ymap-consumer: cannot load the plug-in: %s\n", plugin.error().c_str());
        return 4;
    }
    yhost::Plugin::Walker to_native = plugin.ietf_to_native();
    if (to_native == nullptr) {
        fprintf(stderr, "ymap-consumer: %s has no IETF entry point\n", plugin_file.c_str());
        return 4;
    }

    std::string error;
    std::unique_ptr<yhost::SourceTree> policy = yhost::SourceTree::from_file(argv[at], &error);
    if (!policy) {
        fprintf(stderr, "ymap-consumer: %s\n", error.c_str());
        return 3;
    }

    const int32_t edit = 1;
    yhost::Request request(edit);
    request.set_record(false);
    uint32_t code = to_native(request.ctx(), policy->root(), request.target());
    if (code != YMAP_OK) {
        fprintf(stderr, "ymap-consumer: the plug-in refused the policy (0x%08X)\n", code);
        return 1;
    }
    fputs(request.target_tree().to_xml().c_str(), stdout);
    return 0;
}
