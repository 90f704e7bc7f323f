// Turns one JPEG file with the transformation engine the way the rotate-file
// operation drives it: an 8192-byte read buffer for the index pass, 1024
// bytes for the random access while writing, the buffered file output.
//   lmr-bench-ljt-rotate OPCODE IN OUT
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "io/file_streams.h"
#include "engine/ljt_engine.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OPCODE IN OUT\n", argv[0]);
        return 2;
    }
    const int opcode = std::atoi(argv[1]);
    CFileInputStream in;
    CFileOutputStream out;
    if (!in.Open(argv[2], CAMFILE_READ).ok()) return 1;
    if (!out.Open(argv[3], CAMFILE_READWRITE | CAMFILE_CREATE).ok()) return 1;
    auto src = std::make_unique<LjtContext>();
    auto view = std::make_unique<LjtContext>();
    in.SetReadBuffer(2);
    int r = ljt_open(src.get(), &in, 0, nullptr, 4, nullptr);
    if (r == LJT_OK) {
        in.SetReadBuffer(0);
        // As the rotate-file operation does: a cache only where the engine
        // cannot read each source row through a position of its own.
        if (std::getenv("LMR_NO_BLOCK_CACHE") == nullptr && !ljt_reads_rows_apart(src.get()))
            in.EnableBlockCache_v(2u << 20);
        r = ljt_transform(src.get(), opcode, view.get());
    }
    if (r == LJT_OK) {
        ljt_enable_edge_fix(view.get());
        out.PutByte(0xFF);
        out.PutByte(0xD8);
        ljt_write_dqt(view.get(), &out);
        ljt_write_sof(view.get(), &out);
        ljt_write_dht(view.get(), &out);
        ljt_write_dri(view.get(), &out);
        r = ljt_write_scan(view.get(), &out, nullptr, 4, nullptr);
        ljt_write_eoi(view.get(), &out);
    }
    ljt_release(view.get());
    ljt_release(src.get());
    const lmr::Status closed = out.Close();
    if (!closed.ok() && r == LJT_OK) {
        std::fprintf(stderr, "output: %s\n", closed.Describe().c_str());
        return 1;
    }
    if (r != LJT_OK) {
        std::fprintf(stderr, "engine: %s (%d)\n", ljt_result_text(r), r);
        return 1;
    }
    return 0;
}
