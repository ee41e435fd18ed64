// What one load of a DICOM file costs the nesting guard (the walk and, for a deflated file, its
// inflated copy): a sound uncompressed file of 100 MB, beside reading the same bytes with fread
// (the baseline); and the hostile files of a data directory, each of which must end (read,
// refused or ignored) within 3 s and 1.5 GB: a deflated bomb of 8 MB that inflates to 8 GB, the
// same stream without a header as "notes.bin", 256 MB of zeros, and a sound deflated file of
// 1 MB that inflates to 0.99 GiB. The baselines of those are reading their bytes and inflating
// them with zlib up to the guard's cap. Each load's peak memory, measured in a child process
// of its own, is printed as the counter "peak_MB".
#include <benchmark/benchmark.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plancalc/frame/DicomNesting.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

namespace fs = boost::filesystem;

void word(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void doubleWord(std::string& out, std::uint32_t v) {
    word(out, static_cast<std::uint16_t>(v & 0xFFFF));
    word(out, static_cast<std::uint16_t>(v >> 16));
}

// An explicit little-endian element of a short-form VR.
void text(std::string& out, std::uint16_t group, std::uint16_t element, const char* vr,
          std::string value) {
    if (value.size() % 2 == 1)
        value += '\0';
    word(out, group);
    word(out, element);
    out += vr;
    word(out, static_cast<std::uint16_t>(value.size()));
    out += value;
}

// The header of an explicit little-endian element of a long-form VR.
void longHeader(std::string& out, std::uint16_t group, std::uint16_t element, const char* vr,
                std::uint32_t length) {
    word(out, group);
    word(out, element);
    out += vr;
    word(out, 0);
    doubleWord(out, length);
}

std::string metaHeader(const std::string& syntax) {
    std::string group;
    text(group, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.2");
    text(group, 0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1125.9.2");
    text(group, 0x0002, 0x0010, "UI", syntax);
    std::string length;
    word(length, 0x0002);
    word(length, 0x0000);
    length += "UL";
    word(length, 4);
    doubleWord(length, static_cast<std::uint32_t>(group.size()));
    return std::string(128, '\0') + "DICM" + length + group;
}

std::string datasetStart() {
    std::string dataset;
    text(dataset, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    text(dataset, 0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1125.9.1");
    return dataset;
}

// Raw deflate blocks of `bytes`, ending on a byte boundary and not final: blocks of zeros refer
// only to themselves, so they may be repeated to inflate to any size.
std::string deflateBlocks(const std::string& bytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A raw deflate stream of `head` followed by `zeros` zero bytes.
std::string deflatedZeros(const std::string& head, std::uint64_t zeros) {
    const std::uint64_t chunk = std::uint64_t{1} << 26;
    std::string stream = deflateBlocks(head);
    const std::string full = deflateBlocks(std::string(chunk, '\0'));
    for (std::uint64_t n = 0; n < zeros / chunk; ++n)
        stream += full;
    if (zeros % chunk != 0)
        stream += deflateBlocks(std::string(zeros % chunk, '\0'));
    return stream + std::string("\x03\x00", 2);  // an empty final block
}

struct Files {
    fs::path directory = fs::temp_directory_path() / fs::unique_path("dosvara-nesting-%%%%-%%%%");
    std::string uncompressed, bomb, headerless, zeros, sound;

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::string path = (directory / name).string();
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        if (!out)
            throw std::runtime_error("cannot write " + path);
        return path;
    }

    Files() {
        fs::create_directories(directory);
        {
            // A structure set's shape: 25,000 items of a sequence, each with a few short
            // elements and a 4 KB value, 100 MB in all.
            std::string dataset = datasetStart();
            std::string item;
            text(item, 0x3006, 0x0042, "CS", "CLOSED_PLANAR");
            text(item, 0x3006, 0x0046, "IS", "341");
            longHeader(item, 0x3006, 0x0050, "UT", 4000);
            item += std::string(4000, '1');
            std::string items;
            for (int n = 0; n < 25000; ++n) {
                word(items, 0xFFFE);
                word(items, 0xE000);
                doubleWord(items, static_cast<std::uint32_t>(item.size()));
                items += item;
            }
            longHeader(dataset, 0x3006, 0x0040, "SQ", static_cast<std::uint32_t>(items.size()));
            dataset += items;
            uncompressed = write("uncompressed.dcm", metaHeader("1.2.840.10008.1.2.1") + dataset);
        }
        std::string head = datasetStart();
        longHeader(head, 0x0042, 0x0011, "OB", 0xFFFFFFF0u);
        const std::string bombStream = deflatedZeros(head, std::uint64_t{8} << 30);
        bomb = write("bomb.dcm", metaHeader("1.2.840.10008.1.2.1.99") + bombStream);
        headerless = write("notes.bin", bombStream);
        {
            std::ofstream out((directory / "zeros").string(), std::ios::binary);
            const std::string block(1 << 20, '\0');
            for (int n = 0; n < 256; ++n)
                out << block;
            zeros = (directory / "zeros").string();
        }
        const std::uint32_t value = 1063004400u;  // 0.99 GiB
        std::string soundHead = datasetStart();
        longHeader(soundHead, 0x0042, 0x0011, "OB", value);
        sound = write("sound.dcm",
                      metaHeader("1.2.840.10008.1.2.1.99") + deflatedZeros(soundHead, value));
    }
    ~Files() {
        boost::system::error_code ignored;
        fs::remove_all(directory, ignored);
    }
};

const Files& files() {
    static const Files f;
    return f;
}

// The file loaded as the data-directory scan loads it.
void loadOnce(const std::string& path) {
    DcmFileFormat file;
    try {
        benchmark::DoNotOptimize(
            DicomNesting::load(file, path, 4096, DicomNesting::LongValues::Dropped).outcome);
    } catch (const DicomNesting::Error&) {
    }
}

// Peak resident memory of one load in a child process of its own, in MB.
double peakMegabytes(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        loadOnce(path);
        _exit(0);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::uint64_t sizeOf(const std::string& path) {
    return static_cast<std::uint64_t>(fs::file_size(path));
}

const std::string& fileOf(int which) {
    const Files& f = files();
    const std::string* const all[] = {&f.uncompressed, &f.bomb, &f.headerless, &f.zeros, &f.sound};
    return *all[which];
}

// The guard's load of file `which`: 0 uncompressed, 1 bomb, 2 headerless, 3 zeros, 4 sound.
void BM_Load(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        loadOnce(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeOf(path)));
    state.counters["peak_MB"] = peakMegabytes(path);
}

// The walk alone (DicomNesting::check) of file `which`.
void BM_Walk(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DicomNesting::check(path));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeOf(path)));
}

// Baseline: the file's bytes read with fread.
void BM_Fread(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) {
            state.SkipWithError("cannot open");
            break;
        }
        while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
        }
        std::fclose(f);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeOf(path)));
}

// Baseline: the file's deflated dataset inflated with zlib and dropped, up to the guard's cap.
void BM_Inflate(benchmark::State& state) {
    const std::string& path = fileOf(static_cast<int>(state.range(0)));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = metaHeader("1.2.840.10008.1.2.1.99").size();
    std::vector<unsigned char> out(1 << 20);
    for (auto _ : state) {
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + start));
        z.avail_in = static_cast<uInt>(bytes.size() - start);
        std::uint64_t total = 0;
        int result = Z_OK;
        while (result == Z_OK && total <= DicomNesting::MAX_INFLATED_BYTES) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = inflate(&z, Z_NO_FLUSH);
            total += out.size() - z.avail_out;
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeOf(path)));
}

}  // namespace

BENCHMARK(BM_Walk)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Fread)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Inflate)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_Walk/0", "BM_Fread/0",
          "walk of an uncompressed 100 MB file, fraction of reading its bytes (target: 0.5 s)"},
         {"BM_Load/1", "BM_Inflate/1",
          "deflated bomb (8 MB to 8 GB) refused, fraction of inflating it to the cap (target: 3 "
          "s)"},
         {"BM_Load/2", "BM_Fread/0",
          "the bomb's stream without a header, per byte against reading (target: 3 s)"},
         {"BM_Load/3", "BM_Fread/3",
          "256 MB of zeros ignored, fraction of reading them (target: 3 s)"},
         {"BM_Load/4", "BM_Inflate/4",
          "sound deflated file of 0.99 GiB read, fraction of inflating it (target: 3 s)"}});
}
