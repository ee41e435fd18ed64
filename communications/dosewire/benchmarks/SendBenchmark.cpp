// One patient model of 256 x 256 x 256 floats sent as a calculation request: encoded,
// digested, optionally compressed and written to a loopback socket, measured beside
// memcpy, SHA-1 and bzip2 of the same bytes in the same run. Counters:
//   speed_vs_sha1   (plain send)      SHA-1 time / send time; target >= 0.5
//   time_vs_bzip2   (compressed send) send time / bzip2 time; target <= 1.2
//   time_vs_memcpy  send time / memcpy time of the same bytes
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boost/make_shared.hpp>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dosewire/DoseMessageFactory.h"
#include "dosewire/DoseMessageZipper.h"
#include "dosewire/SHA1DigestComputer.h"
#include "dosewire/StreamBZip2.h"
#include "dosewire/private/Header.h"
#include "dosewire/tests/support/SessionTestValues.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

void reportBaselines(benchmark::State& state, double send, double memcpyTime, double sha1Time,
                     double bzip2Time) {
    state.counters["speed_vs_sha1"] = sha1Time / send;
    state.counters["time_vs_memcpy"] = send / memcpyTime;
    if (bzip2Time > 0)
        state.counters["time_vs_bzip2"] = send / bzip2Time;
    state.counters["MB_per_s"] = static_cast<double>(plainBody().size()) / 1e6 *
                                 static_cast<double>(state.iterations()) / send;
}

void runSend(benchmark::State& state, bool compression) {
    LoopbackSink sink;
    const std::string& body = plainBody();
    const Tavri::DoseMessageZipper zipper(compression);
    std::vector<char> copy(body.size());
    double send = 0, memcpyTime = 0, sha1Time = 0, bzip2Time = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        sink.sendFrame(zipper.encode(bigRequest()));
        const double s = secondsOf(t);
        state.SetIterationTime(s);
        send += s;

        t = Clock::now();
        std::memcpy(copy.data(), body.data(), body.size());
        benchmark::DoNotOptimize(copy.data());
        memcpyTime += secondsOf(t);

        t = Clock::now();
        Tavri::SHA1DigestComputer sha;
        sha.compute(body.data() + 40, body.size() - 40);
        benchmark::DoNotOptimize(sha.getResultAsString());
        sha1Time += secondsOf(t);

        if (compression) {
            t = Clock::now();
            benchmark::DoNotOptimize(Tavri::StreamBZip2::compressBytes(body.data(), body.size()));
            bzip2Time += secondsOf(t);
        }
    }
    reportBaselines(state, send, memcpyTime, sha1Time, bzip2Time);
}

void BM_SendPlain(benchmark::State& state) {
    runSend(state, false);
}
void BM_SendCompressed(benchmark::State& state) {
    runSend(state, true);
}

BENCHMARK(BM_SendPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SendCompressed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
