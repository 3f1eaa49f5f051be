// The parsing floor of the translator: libxml2's SAX2 push parser over a file, set up as the host's
// reader sets it up (options, the first four bytes to tell the encoding, then pieces of 64 KiB read
// from the file), with callbacks that do nothing.  Whatever the translator takes beyond this is its
// own.
//
//   ymap-sax-floor FILE     exit status 0 well-formed, 1 not, 2 usage or unreadable
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ymap-sax-floor FILE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "ymap-sax-floor: cannot open %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = start_element;
    sax.endElementNs = end_element;
    sax.characters = characters;
    sax.ignorableWhitespace = characters;
    sax.serror = on_error;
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
    close(fd);
    return ok ? 0 : 1;
}
