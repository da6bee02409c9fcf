// A scripted session peer for the multi-process tests. It runs in a forked
// child, takes one command per line from the parent and reports what it sees
// as lines:
//
//   host <max>, lanhost <lanport> <name>, serialhost <device>
//       -> "port <p>" or "fail <code>"
//   join <port>, lanjoin <lanport>, serialjoin <device>
//       -> "session <name>"..., then "joined" or "fail <code>"
//   player <name>             -> "player <id>" or "playerfail <code>"
//   setdata <text>            -> "ok" or "fail <code>"
//   setname <text>            -> "ok" or "fail <code>"
//   getdata <id>              -> "data <text>"
//   players                   -> "players <name>,<name>..." (sorted)
//   send <to> <count> <size>  -> "sent <n>" or "sendfail <code>"
//   count <from>              -> "count <n> bad <m>"
//   smallbuf                  -> "smallbuf ready"; the next message is
//                                offered a 16-byte buffer first: "toosmall <size>"
//   quit
// and, as they arrive: "sys create <id> <name>", "sys destroy <id>",
// "sys data <id> <text>", "sys name <id> <name>", "sys lost".
// Application messages carry "<seq:u32><size:u32>" and a pattern derived from
// both; the child checks order and content per sender.
#pragma once

#include "dplay_test_util.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace dplay_test {

inline std::vector<uint8_t> MakeMessage(uint32_t seq, uint32_t size)
{
    std::vector<uint8_t> m(std::max<uint32_t>(size, 8));
    StoreU32(m.data(), seq);
    StoreU32(m.data() + 4, static_cast<uint32_t>(m.size()));
    for (size_t i = 8; i < m.size(); ++i)
        m[i] = static_cast<uint8_t>(seq * 31 + i);
    return m;
}

inline bool CheckMessage(const std::vector<uint8_t>& m, uint32_t& seqOut)
{
    if (m.size() < 8)
        return false;
    seqOut = LoadU32(m.data());
    if (LoadU32(m.data() + 4) != m.size())
        return false;
    for (size_t i = 8; i < m.size(); ++i) {
        if (m[i] != static_cast<uint8_t>(seqOut * 31 + i))
            return false;
    }
    return true;
}

class PeerChild {
public:
    explicit PeerChild(Child& io)
        : m_io(io)
    {
    }

    int Run()
    {
        while (true) {
            Pump();
            auto line = m_io.ReadLine(10);
            if (!line)
                continue;
            if (*line == "quit")
                break;
            Command(*line);
        }
        m_peer.reset();
        return 0;
    }

private:
    void Say(const std::string& s) { m_io.WriteLine(s); }

    void Create(const GUID& provider, DirectPlayOptions o = LoadTolerantOptions())
    {
        m_peer = std::make_unique<Peer>(provider, o);
    }

    void Command(const std::string& line)
    {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        bool makesPeer = cmd == "host" || cmd == "lanhost" || cmd == "serialhost" || cmd == "join"
            || cmd == "lanjoin" || cmd == "serialjoin" || cmd == "smallbuf";
        if (!makesPeer && !m_peer) {
            // A step before this one failed; say so instead of crashing.
            Say("fail nopeer");
            return;
        }
        if (cmd == "host") {
            uint32_t max = 128;
            in >> max;
            Create(DPSPGUID_TCPIP);
            HRESULT r = m_peer->Host(max);
            Say(r == DP_OK ? "port " + std::to_string((*m_peer)->GetListenPort()) : Fail(r));
        } else if (cmd == "lanhost") {
            uint32_t lanPort = 0;
            std::string name;
            in >> lanPort >> name;
            DirectPlayOptions o = LoadTolerantOptions();
            o.lanPort = static_cast<uint16_t>(lanPort);
            Create(DPSPGUID_IPX, o);
            HRESULT r = m_peer->Host(64, name.c_str());
            Say(r == DP_OK ? "port " + std::to_string((*m_peer)->GetListenPort()) : Fail(r));
        } else if (cmd == "serialhost") {
            std::string device;
            in >> device;
            DirectPlayOptions o = LoadTolerantOptions();
            o.serialDevice = device;
            o.timeoutMs = 3000;
            Create(DPSPGUID_MODEM, o);
            HRESULT r = m_peer->Host(2);
            Say(r == DP_OK ? "port 0" : Fail(r));
        } else if (cmd == "join" || cmd == "lanjoin" || cmd == "serialjoin") {
            std::string arg;
            in >> arg;
            DirectPlayOptions o = LoadTolerantOptions();
            GUID provider = DPSPGUID_TCPIP;
            if (cmd == "lanjoin") {
                o.lanPort = static_cast<uint16_t>(std::stoi(arg));
                provider = DPSPGUID_IPX;
            } else if (cmd == "serialjoin") {
                o.serialDevice = arg;
                o.timeoutMs = 3000;
                o.enumTimeoutMs = 2000;
                provider = DPSPGUID_MODEM;
            }
            Create(provider, o);
            if (cmd == "join") {
                auto address = TcpAddress("127.0.0.1", static_cast<uint16_t>(std::stoi(arg)));
                HRESULT r = (*m_peer)->InitializeConnection(address.data(), 0);
                if (r != DP_OK) {
                    Say(Fail(r));
                    return;
                }
            }
            std::vector<std::string> names;
            HRESULT r = m_peer->Join(&names);
            for (const auto& n : names)
                Say("session " + n);
            Say(r == DP_OK ? "joined" : Fail(r));
        } else if (cmd == "player") {
            std::string name;
            in >> name;
            HRESULT r = m_peer->CreatePlayer(name.c_str());
            Say(r == DP_OK ? "player " + std::to_string(m_peer->Id())
                           : "playerfail " + std::string(ResultName(r)));
        } else if (cmd == "setdata") {
            std::string text;
            in >> text;
            HRESULT r = (*m_peer)->SetPlayerData(
                m_peer->Id(), text.c_str(), static_cast<uint32_t>(text.size() + 1), DPSET_GUARANTEED);
            Say(r == DP_OK ? "ok" : Fail(r));
        } else if (cmd == "setname") {
            std::string text;
            in >> text;
            DPNAME n;
            n.dwSize = DPNAME_SIZE;
            n.lpszShortNameA = text.c_str();
            n.lpszLongNameA = text.c_str();
            HRESULT r = (*m_peer)->SetPlayerName(m_peer->Id(), &n, DPSET_GUARANTEED);
            Say(r == DP_OK ? "ok" : Fail(r));
        } else if (cmd == "getdata") {
            DPID id = 0;
            in >> id;
            char buffer[64] = {};
            uint32_t size = sizeof buffer - 1;
            HRESULT r = (*m_peer)->GetPlayerData(id, buffer, &size, 0);
            Say(r == DP_OK ? "data " + std::string(buffer) : Fail(r));
        } else if (cmd == "players") {
            std::vector<std::string> names;
            HRESULT r = (*m_peer)->EnumPlayers(
                nullptr,
                [](DPID, uint32_t type, const DPNAME* name, uint32_t, void* c) {
                    static_cast<std::vector<std::string>*>(c)->push_back(name->lpszShortNameA);
                    return true;
                },
                &names, 0);
            std::sort(names.begin(), names.end());
            std::string all;
            for (const auto& n : names)
                all += (all.empty() ? "" : ",") + n;
            Say(r == DP_OK ? "players " + all : Fail(r));
        } else if (cmd == "send") {
            DPID to = 0;
            uint32_t count = 0, size = 0;
            in >> to >> count >> size;
            uint32_t sent = 0;
            for (; sent < count; ++sent) {
                // Sizes vary around the requested one so frames straddle reads.
                uint32_t n = size == 0 ? 8 + (sent * 977) % 13312 : size;
                auto m = MakeMessage(m_nextSeq[to]++, n);
                HRESULT r = (*m_peer)->Send(
                    m_peer->Id(), to, DPSEND_GUARANTEED, m.data(), static_cast<uint32_t>(m.size()));
                if (r != DP_OK) {
                    Say("sendfail " + std::string(ResultName(r)));
                    return;
                }
                if (sent % 64 == 0)
                    Pump();
            }
            Say("sent " + std::to_string(sent));
        } else if (cmd == "count") {
            DPID from = 0;
            in >> from;
            Pump();
            Say("count " + std::to_string(m_received[from]) + " bad " + std::to_string(m_bad[from]));
        } else if (cmd == "smallbuf") {
            m_smallBuffer = true;
            Say("smallbuf ready");
        }
    }

    static std::string Fail(HRESULT r) { return "fail " + std::string(ResultName(r)); }

    void Pump()
    {
        if (!m_peer)
            return;
        if (m_smallBuffer) {
            DPID from, to;
            uint8_t small[16];
            uint32_t size = sizeof small;
            HRESULT r = (*m_peer)->Receive(&from, &to, DPRECEIVE_ALL, small, &size);
            if (r == DPERR_BUFFERTOOSMALL) {
                Say("toosmall " + std::to_string(size));
                m_smallBuffer = false;
            } else if (r != DPERR_NOMESSAGES) {
                Say("smallbuf unexpected " + std::string(ResultName(r)));
            }
            // Nothing more is taken until a message has met the small buffer:
            // one arriving just now must not be taken with a large one below.
            if (m_smallBuffer)
                return;
        }
        while (auto g = m_peer->Poll()) {
            if (g->from != DPID_SYSMSG) {
                uint32_t seq = 0;
                bool ok = CheckMessage(g->bytes, seq);
                if (!ok || seq != m_expected[g->from]) {
                    ++m_bad[g->from];
                    Say("bad " + std::to_string(g->from) + " seq " + std::to_string(seq));
                }
                m_expected[g->from] = seq + 1;
                ++m_received[g->from];
                continue;
            }
            switch (g->sysType) {
            case DPSYS_CREATEPLAYERORGROUP:
                Say("sys create " + std::to_string(g->playerId) + " " + g->name);
                break;
            case DPSYS_DESTROYPLAYERORGROUP:
                Say("sys destroy " + std::to_string(g->playerId));
                break;
            case DPSYS_SETPLAYERORGROUPDATA:
                Say("sys data " + std::to_string(g->playerId) + " "
                    + std::string(g->bytes.begin(), std::find(g->bytes.begin(), g->bytes.end(), 0)));
                break;
            case DPSYS_SETPLAYERORGROUPNAME:
                Say("sys name " + std::to_string(g->playerId) + " " + g->name);
                break;
            case DPSYS_SESSIONLOST:
                Say("sys lost");
                break;
            default:
                Say("sys other " + std::to_string(g->sysType));
                break;
            }
        }
    }

    Child& m_io;
    std::unique_ptr<Peer> m_peer;
    std::map<DPID, uint32_t> m_nextSeq;
    std::map<DPID, uint32_t> m_expected;
    std::map<DPID, uint32_t> m_received;
    std::map<DPID, uint32_t> m_bad;
    bool m_smallBuffer = false;
};

// `alarmSeconds` bounds the child's life (sanitizer builds on a busy machine
// are many times slower than a release build).
inline std::unique_ptr<Child> SpawnPeer(unsigned alarmSeconds = 120)
{
    return std::make_unique<Child>([](Child& io) { return PeerChild(io).Run(); }, alarmSeconds);
}

} // namespace dplay_test
