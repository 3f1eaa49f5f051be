// The parsing floor of the translator: libxml2's SAX2 parser over a file, set up as the host's reader
// sets it up, with callbacks that do nothing.  Whatever the translator takes beyond this is its own.
// By default the file is mapped and parsed in place (a buffer-less input over the mapping, a page of
// zeros behind it, the passed pages given back every MiB), as the reader parses a plain UTF-8
// file; with --pieces it goes to the push parser in pieces of 64 KiB read from the file (the first
// four bytes to tell the encoding), as the reader parses any other.
//
//   ymap-sax-floor [--pieces] FILE     exit status 0 well-formed, 1 not, 2 usage or unreadable
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

namespace
{

void start_element(void *, const xmlChar *, const xmlChar *, const xmlChar *, int, const xmlChar **, int, int,
                   const xmlChar **)
{
}

void end_element(void *, const xmlChar *, const xmlChar *, const xmlChar *) {}

void characters(void *, const xmlChar *, int) {}

void on_error(void *, xmlErrorPtr) {}

constexpr size_t kPiece = 65536;

// A whole piece unless the file ends; -1 on a read error.
ssize_t read_piece(int fd, char *buffer)
{
    size_t size = 0;
    while (size < kPiece) {
        ssize_t got = read(fd, buffer + size, kPiece - size);
        if (got == 0)
            break;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        size += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(size);
}

xmlSAXHandler empty_handler()
{
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = start_element;
    sax.endElementNs = end_element;
    sax.characters = characters;
    sax.ignorableWhitespace = characters;
    sax.serror = on_error;
    return sax;
}

int parse_in_pieces(int fd)
{
    xmlSAXHandler sax = empty_handler();
    static char buffer[kPiece];
    ssize_t size = read_piece(fd, buffer);
    if (size < 0)
        return 2;
    int first = size >= 4 ? 4 : 0;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, buffer, first, nullptr);
    if (ctxt == nullptr)
        return 2;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
    const char *piece = buffer + first;
    size -= first;
    while (size > 0) {
        xmlParseChunk(ctxt, piece, static_cast<int>(size), 0);
        size = read_piece(fd, buffer);
        piece = buffer;
    }
    if (size < 0) {
        xmlFreeParserCtxt(ctxt);
        return 2;
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    bool ok = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    return ok ? 0 : 1;
}

// The mapping and where the parser stands in it, for the pages to be given back.
struct Mapped {
    const char *text = nullptr;
    size_t given_back = 0;
    xmlParserCtxtPtr ctxt = nullptr;
};

void element_passed(void *data, const xmlChar *, const xmlChar *, const xmlChar *)
{
    auto *m = static_cast<Mapped *>(data);
    auto at = static_cast<size_t>(reinterpret_cast<const char *>(m->ctxt->input->cur) - m->text);
    constexpr size_t kHandBack = size_t(1) << 20, kKept = size_t(256) << 10;
    if (at < m->given_back + kHandBack + kKept)
        return;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t to = (at - kKept) / page * page;
    madvise(const_cast<char *>(m->text) + m->given_back, to - m->given_back, MADV_DONTNEED);
    m->given_back = to;
}

int parse_in_place(int fd)
{
    struct stat info {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size >= INT_MAX)
        return 2;
    auto size = static_cast<size_t>(info.st_size);
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t area = (size + 1 + page - 1) / page * page;
    void *zeros = mmap(nullptr, area, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (zeros == MAP_FAILED || mmap(zeros, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED)
        return 2;
    Mapped mapped{static_cast<const char *>(zeros), 0, xmlNewParserCtxt()};
    xmlParserCtxtPtr ctxt = mapped.ctxt;
    if (ctxt == nullptr)
        return 2;
    *ctxt->sax = empty_handler();
    ctxt->sax->endElementNs = element_passed;
    ctxt->userData = &mapped;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES);
    xmlParserInputPtr input = xmlNewInputStream(ctxt);
    if (input == nullptr)
        return 2;
    input->base = input->cur = reinterpret_cast<const xmlChar *>(mapped.text);
    input->end = input->base + size;
    input->length = static_cast<int>(size);
    inputPush(ctxt, input);
    xmlParseDocument(ctxt);
    bool ok = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    munmap(zeros, area);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    bool pieces = argc == 3 && std::strcmp(argv[1], "--pieces") == 0;
    if (argc != 2 && !pieces) {
        fprintf(stderr, "usage: ymap-sax-floor [--pieces] FILE\n");
        return 2;
    }
    const char *path = argv[argc - 1];
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "ymap-sax-floor: cannot open %s: %s\n", path, strerror(errno));
        return 2;
    }
    int status = pieces ? parse_in_pieces(fd) : parse_in_place(fd);
    close(fd);
    return status;
}
