// exports: the plug-in's exported names, as the framework finds them.  The library is loaded by file
// name; its dynamic symbol table names what it defines, and each name is then resolved with dlsym.
// One line per name, sorted: "T name" for a global function, "W name" for a weak one.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli.hpp"
#include "ymap_host/host.hpp"

namespace ymapcli
{

namespace
{

struct Export {
    std::string name;
    char kind; // 'T' global function, 'W' weak function, 'D'/'V' objects
};

// The defined global and weak symbols of an ELF64 shared object's dynamic symbol table.  Every
// offset is checked against the file, so a damaged file gives an error, never a bad read.
bool dynamic_exports(const std::string &path, std::vector<Export> *out, std::string *error)
{
    std::ifstream file(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        *error = "cannot read " + path;
        return false;
    }
    auto fits = [&](uint64_t offset, uint64_t size) { return offset <= image.size() && size <= image.size() - offset; };
    Elf64_Ehdr header;
    if (!fits(0, sizeof header) || memcmp(image.data(), ELFMAG, SELFMAG) != 0 || image[EI_CLASS] != ELFCLASS64) {
        *error = path + " is not a 64-bit ELF file";
        return false;
    }
    memcpy(&header, image.data(), sizeof header);
    if (header.e_shentsize != sizeof(Elf64_Shdr) ||
        !fits(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr))) {
        *error = path + " has no readable section table";
        return false;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr &section : sections) {
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        const Elf64_Shdr &strings = sections[section.sh_link];
        if (!fits(section.sh_offset, section.sh_size) || !fits(strings.sh_offset, strings.sh_size)) {
            *error = path + " has a damaged dynamic symbol table";
            return false;
        }
        size_t count = section.sh_size / sizeof(Elf64_Sym);
        for (size_t i = 1; i < count; ++i) {
            Elf64_Sym symbol;
            memcpy(&symbol, image.data() + section.sh_offset + i * sizeof(Elf64_Sym), sizeof symbol);
            unsigned binding = ELF64_ST_BIND(symbol.st_info), type = ELF64_ST_TYPE(symbol.st_info);
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
                (type != STT_FUNC && type != STT_OBJECT) || symbol.st_name >= strings.sh_size)
                continue;
            const char *name = image.data() + strings.sh_offset + symbol.st_name;
            size_t length = strnlen(name, strings.sh_size - symbol.st_name);
            bool weak = binding == STB_WEAK;
            char kind = type == STT_FUNC ? (weak ? 'W' : 'T') : (weak ? 'V' : 'D');
            out->push_back(Export{std::string(name, length), kind});
        }
        return true;
    }
    *error = path + " has no dynamic symbol table";
    return false;
}

} // namespace

int run_exports(const Options &options)
{
    std::string library;
    std::unique_ptr<yhost::Plugin> plugin = load_plugin(options, &library);
    if (!plugin)
        return kExitPlugin;
    std::string file = loaded_file(library);
    std::vector<Export> exports;
    std::string error;
    if (!dynamic_exports(file, &exports, &error)) {
        fprintf(stderr, "error: %s\n", error.c_str());
        return kExitPlugin;
    }
    std::sort(exports.begin(), exports.end(), [](const Export &a, const Export &b) { return a.name < b.name; });
    std::string output;
    for (const Export &entry : exports) {
        if (plugin->symbol(entry.name.c_str()) == nullptr) {
            fprintf(stderr, "error: %s is exported by %s but does not resolve\n", entry.name.c_str(), file.c_str());
            return kExitPlugin;
        }
        output += entry.kind;
        output += ' ';
        output += entry.name;
        output += '\n';
    }
    if (!write_stdout(output)) {
        fprintf(stderr, "error: cannot write the output: %s\n", strerror(errno));
        return kExitPlugin;
    }
    return kExitOk;
}

} // namespace ymapcli
