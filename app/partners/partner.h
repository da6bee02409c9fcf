// One practice partner: a headless agent in its own game folder and
// namespace, a game stand-in for each duel, and the person at the controls,
// who watches the agent's windows through its automation socket and answers
// as a person would: replies to private messages, joins chats and says a line
// or two, accepts duel invitations (or now and then declines or is busy) and
// plays the duel through the game stand-in.
#pragma once

#include "app/partners/agent_control.h"
#include "app/partners/characters.h"
#include "app/partners/child_process.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace partners {

struct PartnerPlan {
    Character character;
    std::string folder;
    std::string ns; // the named-object namespace of its agent and game
    std::string agentProgram;
    std::string gameProgram;
    uint64_t seed = 0;
    int index = 0;
    bool alwaysAccept = false;
    std::vector<std::string> friends; // the other partners: befriended once seen
};

class Partner {
public:
    using Say = std::function<void(const std::string& line)>;

    Partner(PartnerPlan plan, Say say);
    Partner(const Partner&) = delete;
    Partner& operator=(const Partner&) = delete;

    const std::string& Name() const { return m_plan.character.name; }
    const std::string& Folder() const { return m_plan.folder; }
    const std::string& Namespace() const { return m_plan.ns; }

    // The agent (the caller's thread owns it: start, watch and stop it there).
    [[nodiscard]] bool StartAgent(std::string& error);
    [[nodiscard]] bool AgentRunning() { return m_agent.Running(); }
    void SignalAgent(); // SIGTERM, without waiting
    int StopAgent(int graceMs) { return m_agent.Stop(graceMs); }
    // The agent has joined the lobby's session.
    [[nodiscard]] bool InLobby() const;

    // The person at the controls, until `stop` is set; run on a thread of its
    // own. Ends the duel's game stand-in before it returns.
    void Live(const std::atomic<bool>& stop);

private:
    // What the person does in one look at the screen; true when it acted.
    bool AnswerDialogs();
    bool AnswerInvitation(long long handle);
    bool AnswerMessage(long long handle, const std::string& from);
    // Writes `text` to the player `name` from the lobby's user list.
    bool WriteTo(const std::string& name, const std::string& text);
    // Fills the message-writing window `title` with `text` and sends it.
    bool Write(const std::string& title, const std::string& text);
    bool TalkInChat(long long handle);
    bool AnswerTaunt(long long handle);
    bool OpenNextMessage();
    // Gives the friend badge to a fellow partner in the user list without one.
    bool BefriendFellows();
    bool EnsureLobby();
    // Shows the partner's status (Do-Not-Disturb while busy) with the
    // lobby's status switches, when its own row in the user list shows another.
    void KeepStatus();
    // The duel's game stand-in.
    bool StartGame(std::string& error);
    void WatchGame();
    void EndDuel();
    int RunGameScript(const std::string& script);
    void Pause(int ms);
    // The environment its agent and game stand-ins run in.
    std::vector<std::string> Environment() const;
    std::string Text(const std::string& key, int index) const;

    PartnerPlan m_plan;
    Say m_say;
    Temperament m_temper;
    AgentControl m_control;
    ChildProcess m_agent;
    ChildProcess m_game;
    std::map<std::string, std::vector<std::string>> m_texts;
    const std::atomic<bool>* m_stop = nullptr;
    // When the busy spell ends (steady clock, ms); 0 when not busy.
    long long m_busyUntilMs = 0;
    // The chat: lines said so far, and the last line answered.
    int m_chatLinesSaid = 0;
    std::string m_chatAnswered;
    long long m_chatWindow = 0;
    // Looks at a stored message that has not opened a window yet.
    int m_openAttempts = 0;
    std::string m_firstRow; // the message list's first row at the last look
    bool m_duelLinked = false; // the duel's game has seen the opponent registered
    int m_looks = 0;
};

} // namespace partners
