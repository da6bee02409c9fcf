// The serial line's framing: a stream sent through a line that corrupts,
// drops and inserts bytes arrives complete and in order, and a frame hit by
// noise is skipped without losing the frames after it.
#include "platform/dplay/serial_arq.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace platform::dplay;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    // Plenty of start markers inside the data, to tempt the resynchronisation.
    for (size_t i = 0; i + 1 < n; i += 97) {
        v[i] = SERIAL_MARK0;
        v[i + 1] = SERIAL_MARK1;
    }
    return v;
}

struct Noise {
    const char* name;
    double flip; // per byte: one bit flipped
    double drop; // per byte: lost
    double insert; // per byte: a garbage byte added after it
};

// Runs two ends over a simulated line until both streams arrived or the
// simulated time runs out.
void RunLine(const Noise& noise, size_t bytesEachWay)
{
    SerialArq a(50), b(50);
    auto toB = Pattern(bytesEachWay, 1);
    auto toA = Pattern(bytesEachWay / 2, 2);
    a.Submit(toB);
    b.Submit(toA);
    std::vector<uint8_t> gotA, gotB;
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> u(0, 1);
    auto corrupt = [&](std::vector<uint8_t> line) {
        std::vector<uint8_t> out;
        for (uint8_t c : line) {
            if (u(rng) < noise.drop)
                continue;
            if (u(rng) < noise.flip)
                c ^= static_cast<uint8_t>(1u << (rng() % 8));
            out.push_back(c);
            if (u(rng) < noise.insert)
                out.push_back(static_cast<uint8_t>(rng()));
        }
        return out;
    };
    uint64_t now = 0;
    for (int step = 0; step < 200000
         && (gotB.size() < toB.size() || gotA.size() < toA.size() || a.PendingBytes() + b.PendingBytes() > 0);
         ++step) {
        now += 5;
        std::vector<uint8_t> lineAB, lineBA;
        a.Poll(now, lineAB);
        b.Poll(now, lineBA);
        // The line delivers in small pieces, as a serial port does.
        auto ab = corrupt(lineAB);
        auto ba = corrupt(lineBA);
        for (size_t i = 0; i < ab.size(); i += 7)
            b.OnLineBytes(std::span<const uint8_t>(ab).subspan(i, std::min<size_t>(7, ab.size() - i)), gotB);
        for (size_t i = 0; i < ba.size(); i += 5)
            a.OnLineBytes(std::span<const uint8_t>(ba).subspan(i, std::min<size_t>(5, ba.size() - i)), gotA);
    }
    EXPECT_EQ(gotB, toB);
    EXPECT_EQ(gotA, toA);
    EXPECT_EQ(a.PendingBytes(), 0u); // everything acknowledged in the end
    EXPECT_EQ(b.PendingBytes(), 0u);
}

TEST(SerialArqTest, StreamArrivesWholeAndInOrderThroughNoise)
{
    const Noise rows[] = {
        { "clean line", 0, 0, 0 },
        { "bit flips", 0.002, 0, 0 },
        { "lost bytes", 0, 0.001, 0 },
        { "garbage bytes", 0, 0, 0.002 },
        { "all at once", 0.001, 0.001, 0.001 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RunLine(row, 20000);
    }
}

TEST(SerialArqTest, CorruptFrameIsSkippedAndTheNextOneIsRead)
{
    SerialArq sender, receiver;
    std::vector<uint8_t> line;
    sender.Submit(std::vector<uint8_t>(10, 'a'));
    sender.Poll(0, line);
    size_t first = line.size();
    // Frame 0 again later would be a retransmission; corrupt the first copy's
    // payload, then let the retransmission through.
    line[SERIAL_HEADER + 2] ^= 0x40;
    std::vector<uint8_t> got;
    receiver.OnLineBytes(line, got);
    EXPECT_TRUE(got.empty());
    EXPECT_GE(receiver.BadFrames(), 1u);
    line.clear();
    sender.Poll(1000, line); // retransmit time passed
    ASSERT_GE(line.size(), first);
    receiver.OnLineBytes(line, got);
    EXPECT_EQ(got, std::vector<uint8_t>(10, 'a'));
}

TEST(SerialArqTest, OversizedLengthDoesNotStallTheReceiver)
{
    SerialArq sender, receiver;
    // A marker followed by a length far over the limit, then a real frame.
    std::vector<uint8_t> line = { SERIAL_MARK0, SERIAL_MARK1, SERIAL_DATA, 0, 0, 0xFF, 0xFF };
    sender.Submit(std::vector<uint8_t> { 1, 2, 3 });
    sender.Poll(0, line);
    std::vector<uint8_t> got;
    receiver.OnLineBytes(line, got);
    EXPECT_EQ(got, (std::vector<uint8_t> { 1, 2, 3 }));
}

} // namespace
