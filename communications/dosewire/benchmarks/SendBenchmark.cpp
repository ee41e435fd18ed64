// One patient model of 256 x 256 x 256 floats sent as a calculation request: encoded,
// digested, optionally compressed and written to a loopback socket, measured beside the SHA-1
// library the digest uses, memcpy into mapped memory and libbz2 (called directly, on one
// thread) over the same bytes in the same run. Targets: the plain send at least 0.5 of the library
// SHA-1's rate, the compressed send at least 1 / 1.2 of libbz2's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <nettle/sha1.h>

#include <boost/make_shared.hpp>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dosewire/DoseMessageFactory.h"
#include "dosewire/DoseMessageZipper.h"
#include "dosewire/private/Header.h"
#include "dosewire/tests/support/SessionTestValues.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

// A connected loopback pair whose far end discards everything it receives.
class LoopbackSink {
public:
    LoopbackSink() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("loopback listener");
        }
        writer = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(writer, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("loopback connect");
        }
        const int reader = accept(listener, nullptr, nullptr);
        ::close(listener);
        drain = std::thread([reader]() {
            std::vector<char> buffer(1 << 20);
            while (read(reader, buffer.data(), buffer.size()) > 0) {
            }
            ::close(reader);
        });
    }
    ~LoopbackSink() {
        shutdown(writer, SHUT_WR);
        ::close(writer);
        drain.join();
    }
    void sendFrame(const std::string& body) {
        Tavri::Header header;
        header.setVersion(1);
        header.setLength(static_cast<std::uint32_t>(body.size()));
        iovec parts[2] = {{header.getVoidPointer(), Tavri::Header::SIZE},
                          {const_cast<char*>(body.data()), body.size()}};
        std::size_t left = Tavri::Header::SIZE + body.size();
        int first = 0;
        while (left > 0) {
            const ssize_t n = writev(writer, parts + first, 2 - first);
            if (n <= 0)
                throw std::runtime_error("loopback write");
            left -= static_cast<std::size_t>(n);
            std::size_t done = static_cast<std::size_t>(n);
            while (first < 2 && done >= parts[first].iov_len) {
                done -= parts[first].iov_len;
                ++first;
            }
            if (first < 2) {
                parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
                parts[first].iov_len -= done;
            }
        }
    }

private:
    int writer = -1;
    std::thread drain;
};

const Tavri::DoseMessage& bigRequest() {
    static Tavri::DoseMessageFactory factory;
    static const boost::shared_ptr<Tavri::DoseMessage> message =
        factory.makeCalcRequestMsg(Tavri::calcRequest("bench", 256, 256, 256));
    return *message;
}

const std::string& plainBody() {
    static const std::string body = Tavri::DoseMessageZipper(false).encode(bigRequest());
    return body;
}

std::int64_t bodyBytes(const benchmark::State& state) {
    return static_cast<std::int64_t>(state.iterations() * plainBody().size());
}

void send(benchmark::State& state, bool compression) {
    LoopbackSink sink;
    const Tavri::DoseMessageZipper zipper(compression);
    for (auto _ : state) {
        sink.sendFrame(zipper.encode(bigRequest()));
    }
    state.SetBytesProcessed(bodyBytes(state));
}

void BM_SendPlain(benchmark::State& state) {
    send(state, false);
}
void BM_SendCompressed(benchmark::State& state) {
    send(state, true);
}

// The SHA-1 library the digest uses, called directly over the archive bytes.
void BM_LibrarySHA1(benchmark::State& state) {
    const std::string& body = plainBody();
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    for (auto _ : state) {
        sha1_ctx sha;
        sha1_init(&sha);
        sha1_update(&sha, body.size() - Tavri::DoseMessageZipper::DIGEST_LENGTH,
                    reinterpret_cast<const std::uint8_t*>(body.data()) +
                        Tavri::DoseMessageZipper::DIGEST_LENGTH);
        sha1_digest(&sha, sizeof digest, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(bodyBytes(state));
}

// memcpy of the body into memory mapped before the clock starts.
void BM_MemcpyMapped(benchmark::State& state) {
    const std::string& body = plainBody();
    std::vector<char> copy(body.size(), 1);
    for (auto _ : state) {
        std::memcpy(copy.data(), body.data(), body.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(bodyBytes(state));
}

// libbz2 called directly, on one thread, at the body's settings (block size 9, work factor 30).
void BM_BZip2(benchmark::State& state) {
    const std::string& body = plainBody();
    std::string out(body.size() + body.size() / 100 + 600, '\0');
    for (auto _ : state) {
        unsigned int length = static_cast<unsigned int>(out.size());
        if (BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(body.data()),
                                     static_cast<unsigned int>(body.size()), 9, 0, 30) != BZ_OK) {
            state.SkipWithError("libbz2 failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(bodyBytes(state));
}

BENCHMARK(BM_SendPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibrarySHA1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyMapped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SendCompressed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BZip2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_SendPlain", "BM_LibrarySHA1",
          "uncompressed send, fraction of the library SHA-1 over the same bytes", 0.5},
         {"BM_SendPlain", "BM_MemcpyMapped", "uncompressed send, fraction of memcpy"},
         {"BM_SendCompressed", "BM_BZip2",
          "compressed send, fraction of single-threaded libbz2 over the same bytes", 1 / 1.2}});
}
