// One patient model of 256 x 256 x 256 floats sent as a calculation request: encoded,
// digested, optionally compressed and written to a loopback socket, measured beside the SHA-1
// library the digest uses, memcpy into mapped memory and libbz2 (called directly, on one
// thread) over the same bytes in the same run. Targets: the plain send at least 0.5 of the library
// SHA-1's rate, the compressed send at least 1 / 1.2 of libbz2's.
//
// Two requests of a 512 x 512 x 200 CT, each carrying the same 34.6 MB density grid
// (256 x 256 x 132 floats) for one of two beam models, submitted to a compressing session and
// timed until a loopback server has read both frames, against the compressor's bound measured
// in the same run: ceil(blocks of both bodies / usable processors) x the slowest of those blocks
// compressed alone. Target: within
// 1.5 x the bound. A returned dose on that grid decoded while such a request is being
// compressed, against the same decoding on idle workers: its blocks go ahead of every queued
// block of compression, so it waits only for the blocks the workers are compressing when it
// arrives, while the receiving thread starts decoding at once.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <nettle/sha1.h>

#include <algorithm>
#include <atomic>
#include <boost/make_shared.hpp>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProcessorCount/usableProcessorCount.h"
#include "dosewire/DoseCalcSession.h"
#include "dosewire/DoseMessageFactory.h"
#include "dosewire/DoseMessageZipper.h"
#include "dosewire/DoseResult.h"
#include "dosewire/SessionTuning.h"
#include "dosewire/StreamBZip2.h"
#include "dosewire/private/BZip2BlockRegistry.h"
#include "dosewire/private/BZip2BlockScanner.h"
#include "dosewire/private/BZip2Library.h"
#include "dosewire/private/Header.h"
#include "dosewire/private/WorkerPool.h"
#include "dosewire/tests/support/DensityGridBytes.h"
#include "dosewire/tests/support/SessionTestValues.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

// A socket listening on a free loopback port, whose address is left in `addr`.
int loopbackListener(sockaddr_in& addr) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    addr = sockaddr_in{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("loopback listener");
    }
    return listener;
}

// A connected loopback pair whose far end discards everything it receives.
class LoopbackSink {
public:
    LoopbackSink() {
        sockaddr_in addr{};
        const int listener = loopbackListener(addr);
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

// --- Two realistic requests through a session -------------------------------------------

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::size_t GRID_WIDTH = 256, GRID_HEIGHT = 256, GRID_DEPTH = 132;

const Tavri::CubicArray<float>& realisticGrid() {
    static const Tavri::CubicArray<float> grid = []() {
        const std::string bytes = Tavri::densityGridBytes(GRID_WIDTH, GRID_HEIGHT, GRID_DEPTH);
        Tavri::CubicArray<float> g(GRID_WIDTH, GRID_HEIGHT, GRID_DEPTH, 0.0f);
        std::memcpy(&g[0], bytes.data(), bytes.size());
        // Air at the least density a patient model holds.
        for (std::size_t i = 0; i < g.size(); ++i) {
            g[i] = std::max(g[i], Tavri::DensityGrid::minimumNonVacuumDensity());
        }
        return g;
    }();
    return grid;
}

// The request for one beam model; both requests carry the same grid.
Tavri::CalcRequest realisticRequest(const std::string& id, const std::string& beamModel) {
    using F = Tavri::TestValueFactory;
    const Tavri::PatientModel patient(
        F::text("Patient-1"), Tavri::DensityGrid(realisticGrid(), Tavri::GridSize(2.0, 2.0, 2.0)));
    const Tavri::ControlPoint open(Tavri::fixtureLimits());
    const Tavri::ControlPoint both[] = {open, open};
    const Tavri::ControlPointSequence beam(Tavri::Array<Tavri::ControlPoint>(both, both + 2),
                                           Tavri::IsoCenter(0.0, 0.0, 0.0));
    const Tavri::PlanData plan(F::text("Plan-1"),
                               Tavri::Array<Tavri::ControlPointSequence>(&beam, &beam + 1),
                               F::values({-10.0, 0.0, 10.0}), 1.0);
    const Tavri::BeamInfo info(F::text(beamModel), F::text("Linac 1"), F::text("6MV"),
                               F::text("2020-12-01"), Tavri::UserCredentials(F::text("physics")));
    return Tavri::CalcRequest(
        F::text(id), Tavri::UncertaintyContainer(Tavri::UncertaintyContainer::FAST),
        Tavri::MCCalibrationMethod(Tavri::MCCalibrationMethod::DOSE_TO_MEDIUM), patient, plan,
        Tavri::MachineSpecification(info, Tavri::fixtureLimits()));
}

const std::vector<Tavri::CalcRequest>& realisticRequests() {
    static const std::vector<Tavri::CalcRequest> requests = {realisticRequest("R1", "LINAC1_6X"),
                                                             realisticRequest("R2", "LINAC1_15X")};
    return requests;
}

std::size_t frameBodyLength(const char* header) {
    return static_cast<unsigned char>(header[0]) | static_cast<unsigned char>(header[1]) << 8 |
           static_cast<unsigned char>(header[2]) << 16 |
           static_cast<std::size_t>(static_cast<unsigned char>(header[3])) << 24;
}

// A calculation server that confirms the connection and then reads and discards every frame,
// counting those larger than a request's least size.
class DiscardingServer {
public:
    static const std::size_t LARGE_FRAME = 1u << 20;

    DiscardingServer() {
        sockaddr_in addr{};
        listener = loopbackListener(addr);
        port = ntohs(addr.sin_port);
        serving = std::thread([this]() { serve(); });
    }
    ~DiscardingServer() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        serving.join();
    }
    unsigned short listeningPort() const { return port; }

    // Waits until `count` large frames have arrived in all.
    void waitForLargeFrames(unsigned count) {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait(lock, [&]() { return largeFrames >= count || ended; });
        if (largeFrames < count) {
            throw std::runtime_error("the connection ended early");
        }
    }

private:
    void serve() {
        const int peer = accept(listener, nullptr, nullptr);
        if (peer >= 0) {
            Tavri::DoseMessageFactory factory;
            const std::string body =
                Tavri::DoseMessageZipper(true).encode(*factory.makeConnectedMsg(42));
            Tavri::Header header;
            header.setVersion(1);
            header.setLength(static_cast<std::uint32_t>(body.size()));
            std::string frame(static_cast<const char*>(header.getVoidPointer()),
                              Tavri::Header::SIZE);
            frame += body;
            if (write(peer, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size())) {
                readFrames(peer);
            }
            ::close(peer);
        }
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        arrived.notify_all();
    }

    void readFrames(int peer) {
        std::vector<char> buffer(1 << 20);
        char header[Tavri::Header::SIZE];
        for (;;) {
            if (!readExactly(peer, header, sizeof header, buffer)) {
                return;
            }
            const std::size_t length = frameBodyLength(header);
            if (!readExactly(peer, nullptr, length, buffer)) {
                return;
            }
            if (length >= LARGE_FRAME) {
                std::lock_guard<std::mutex> lock(mutex);
                ++largeFrames;
                arrived.notify_all();
            }
        }
    }

    // Into `to`, or discarded through `buffer` when `to` is null.
    static bool readExactly(int peer, char* to, std::size_t length, std::vector<char>& buffer) {
        while (length > 0) {
            char* into = to != nullptr ? to : buffer.data();
            const std::size_t chunk = to != nullptr ? length : std::min(length, buffer.size());
            const ssize_t n = read(peer, into, chunk);
            if (n <= 0) {
                return false;
            }
            length -= static_cast<std::size_t>(n);
            if (to != nullptr) {
                to += n;
            }
        }
        return true;
    }

    int listener = -1;
    unsigned short port = 0;
    std::thread serving;
    std::mutex mutex;  // guards largeFrames and ended
    std::condition_variable arrived;
    unsigned largeFrames = 0;
    bool ended = false;
};

// Submitted to a connected compressing session, timed until the server has read both frames.
void BM_TwoRequestsSent(benchmark::State& state) {
    const auto& requests = realisticRequests();
    DiscardingServer server;
    Tavri::SessionTuning tuning;
    tuning.port = std::to_string(server.listeningPort());
    tuning.fallbackPort = tuning.port;
    Tavri::setSessionTuning(tuning);
    Tavri::DoseCalcSession session("Dosvara Desktop Client", "127.0.0.1",
                                   Tavri::UserCredentials(Tavri::TestValueFactory::text("u")),
                                   true);
    std::promise<void> connected;
    std::atomic<bool> once(false);
    session.connectToConnectedSignal([&](const Tavri::Array<char>&) {
        if (!once.exchange(true)) {
            connected.set_value();
        }
    });
    session.start();
    connected.get_future().wait();
    unsigned sent = 0;
    const std::uint64_t sharedBefore = Tavri::BZip2BlockRegistry::shared().blocksShared();
    for (auto _ : state) {
        for (const auto& r : requests) {
            session.submitCalcRequest(r);
        }
        sent += static_cast<unsigned>(requests.size());
        server.waitForLargeFrames(sent);
    }
    session.close();
    state.counters["blocks_shared"] =
        static_cast<double>(Tavri::BZip2BlockRegistry::shared().blocksShared() - sharedBefore);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The bodies as the session compresses them, made once.
const std::vector<std::string>& plainRequestBodies() {
    static const std::vector<std::string> bodies = []() {
        Tavri::DoseMessageFactory factory;
        std::vector<std::string> b;
        for (const auto& r : realisticRequests()) {
            b.push_back(Tavri::DoseMessageZipper(false).encode(*factory.makeCalcRequestMsg(r)));
        }
        return b;
    }();
    return bodies;
}

// ceil(blocks / usable processors) x the slowest block, as the iteration's time. Every block of
// both bodies is compressed by libbz2 on one thread per usable processor, each timed; the three
// slowest are timed again alone, where no other block contends for the memory, and the slowest
// of those stands.
void BM_CompressorBound(benchmark::State& state) {
    struct Piece {
        const char* data;
        std::size_t length;
        double seconds;
    };
    std::vector<Piece> pieces;
    for (const std::string& body : plainRequestBodies()) {
        Tavri::BZip2BlockScanner scanner(body.data(), body.size());
        for (std::size_t start = 0; start < body.size();) {
            const std::size_t end = scanner.nextPieceEnd();
            pieces.push_back({body.data() + start, end - start, 0});
            start = end;
        }
    }
    const auto timed = [](const Piece& p) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(Tavri::bzip2library::compress(p.data, p.length).size());
        return secondsSince(start);
    };
    const unsigned processors = usableProcessorCount();
    for (auto _ : state) {
        std::atomic<std::size_t> next(0);
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < processors; ++w) {
            workers.emplace_back([&]() {
                for (std::size_t i; (i = next++) < pieces.size();) {
                    pieces[i].seconds = timed(pieces[i]);
                }
            });
        }
        for (std::thread& t : workers) {
            t.join();
        }
        std::vector<Piece> slowest = pieces;
        std::sort(slowest.begin(), slowest.end(),
                  [](const Piece& a, const Piece& b) { return a.seconds > b.seconds; });
        double alone = 0;
        for (std::size_t i = 0; i < 3 && i < slowest.size(); ++i) {
            alone = std::max(alone, timed(slowest[i]));
        }
        const std::size_t waves = (pieces.size() + processors - 1) / processors;
        state.SetIterationTime(static_cast<double>(waves) * alone);
        state.counters["slowest_block_ms"] = alone * 1e3;
        state.counters["slowest_loaded_ms"] = slowest.front().seconds * 1e3;
    }
    state.counters["blocks"] = static_cast<double>(pieces.size());
    state.counters["processors"] = processors;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// A dose result on the requests' grid, as the server sends it back.
const std::string& doseBody() {
    static const std::string body = []() {
        using F = Tavri::TestValueFactory;
        Tavri::CubicArray<float> dose = realisticGrid();
        for (std::size_t i = 0; i < dose.size(); ++i) {
            dose[i] = dose[i] * 2.0f;
        }
        const Tavri::DoseResult result(
            F::requestID("R1", "Patient-1", "Plan-1", "LINAC1_6X", "date", 1),
            Tavri::MCCalibrationMethod(Tavri::MCCalibrationMethod::DOSE_TO_MEDIUM),
            Tavri::UncertaintyContainer(Tavri::UncertaintyContainer::FAST),
            Tavri::DoseGrid(dose, Tavri::GridSize(2.0, 2.0, 2.0)));
        Tavri::DoseMessageFactory factory;
        return Tavri::DoseMessageZipper(true).encode(*factory.makeCalcFinishedMsg(result));
    }();
    return body;
}

void decodeDose(benchmark::State& state) {
    const auto start = Clock::now();
    const auto message =
        Tavri::DoseMessageZipper(true).decode(doseBody().data(), doseBody().size());
    state.SetIterationTime(secondsSince(start));
    if (!message || !message->doseResult()) {
        state.SkipWithError("no dose decoded");
    }
}

void BM_DoseDecodedAlone(benchmark::State& state) {
    doseBody();
    Tavri::WorkerPool::shared();
    for (auto _ : state) {
        decodeDose(state);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Decoded on the session's workers while they compress one request's body.
void BM_DoseDecodedWhileCompressing(benchmark::State& state) {
    doseBody();
    const std::string& request = plainRequestBodies().front();
    for (auto _ : state) {
        std::thread compressing([&]() {
            benchmark::DoNotOptimize(
                Tavri::StreamBZip2::compressBytes(request.data(), request.size()).size());
        });
        decodeDose(state);
        compressing.join();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(BM_TwoRequestsSent)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CompressorBound)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DoseDecodedAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_DoseDecodedWhileCompressing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();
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
          "compressed send, fraction of single-threaded libbz2 over the same bytes", 1 / 1.2},
         {"BM_TwoRequestsSent", "BM_CompressorBound",
          "two 34.6 MB requests compressed and sent, fraction of the compressor's bound", 1 / 1.5},
         {"BM_DoseDecodedWhileCompressing", "BM_DoseDecodedAlone",
          "returned dose decoded while a request is compressed, fraction of decoding it alone"}});
}
