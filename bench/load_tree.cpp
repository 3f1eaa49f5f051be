// The translator's load alone: the served modules, then the source tree read from a file against
// them (parse, tree building, schema checks), and, with --edit, the checks an edit gets after it.
// Nothing is walked or written: set beside ymap-sax-floor on the same file, it shows what building
// the source tree costs beyond the parse.  The tree is left to the process's end, as the translator
// leaves it.
//
//   ymap-load-tree [--edit] FILE     exit status 0 read, 1 refused (message on stderr), 2 usage
#include <cstdio>
#include <cstring>
#include <string>

#include "ymap_host/host.hpp"
#include "ymap_host/schema.hpp"

int main(int argc, char **argv)
{
    bool edit = argc == 3 && std::strcmp(argv[1], "--edit") == 0;
    if (argc != 2 && !edit) {
        fprintf(stderr, "usage: ymap-load-tree [--edit] FILE\n");
        return 2;
    }
    std::string error;
    const yhost::Schema *schema = yhost::Schema::served(&error);
    if (schema == nullptr) {
        fprintf(stderr, "ymap-load-tree: cannot load the YANG modules: %s\n", error.c_str());
        return 2;
    }
    auto tree = yhost::SourceTree::from_file(argv[argc - 1], &error, schema);
    if (!tree || (edit && !tree->as_edit(&error))) {
        fprintf(stderr, "ymap-load-tree: %s\n", error.c_str());
        return 1;
    }
    const bool fault = !tree->instance_fault().empty();
    tree.release(); // NOLINT(bugprone-unused-return-value): freed with the process, as in the translator
    return fault ? 1 : 0;
}
