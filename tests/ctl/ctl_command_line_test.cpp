// orbweave-ctl's command line and answer reading: the request each command
// sends, the usage errors a script gets, and the strict readers of answers.
#include "app/ctl/commands.h"
#include "platform/base/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace ctl {
namespace {

    TEST(CtlCommandLine, BuildsTheRequestOfEachCommand)
    {
        // request is the exact JSON text expected, so the key order and the number form are part
        // of what is compared, not only the values.
        struct Row {
            const char* name;
            std::vector<std::string> args;
            std::string request;
        };
        const Row rows[] = {
            { "ping", { "ping" }, R"({"cmd":"ping"})" },
            { "tree of a titled window", { "tree", "--title", "Lobby" },
                R"({"cmd":"tree","title":"Lobby"})" },
            { "click a control by id", { "click", "--class", "#32770", "--control", "1040" },
                R"({"cmd":"click","class":"#32770","control":1040})" },
            { "right click at a point", { "click", "--at", "10", "-5", "--right" },
                R"({"cmd":"click","x":10,"y":-5,"button":"right"})" },
            { "menu item", { "click", "--window", "0x11", "--item", "40003" },
                R"({"cmd":"click","window":17,"item":40003})" },
            { "double click", { "double-click", "--control-text", "a \"b\"" },
                R"({"cmd":"double_click","control_text":"a \"b\""})" },
            { "select a row twice", { "select", "--row", "3", "--double", "--control", "1046" },
                R"({"cmd":"select","control":1046,"row":3,"double":true})" },
            { "typing with escapes", { "type", "a\\nb\\\\c\\q" }, R"({"cmd":"type","text":"a\nb\\c\\q"})" },
            { "a digit is a key name", { "key", "5" }, R"({"cmd":"key","key":"5","down":true,"up":true})" },
            { "a number is a key code", { "key", "0x0D", "--ctrl" },
                R"({"cmd":"key","key":13,"down":true,"up":true,"ctrl":true})" },
            { "press without release", { "key", "Escape", "--down" },
                R"({"cmd":"key","key":"Escape","down":true,"up":false})" },
            { "screen snapshot", { "snap", "--screen", "--out", "s.png" },
                R"({"cmd":"snap","screen":true})" },
            { "wait for text with a time-out",
                { "--timeout", "250", "wait", "text", "--control", "7", "--text", "x", "--exact" },
                R"({"cmd":"wait","for":"text","control":7,"text":"x","contains":false,"timeout_ms":250})" },
            { "wait default time-out", { "wait", "idle" },
                R"({"cmd":"wait","for":"idle","timeout_ms":5000})" },
            { "raw request", { "send", R"({"cmd":"list","seq":2})" }, R"({"cmd":"list","seq":2})" },
            { "drag a header divider",
                { "drag", "--window", "9", "--control", "1046", "--from", "120,8", "--to", "160,8" },
                R"({"cmd":"drag","window":9,"control":1046,"x":120,"y":8,"to_x":160,"to_y":8})" },
            { "drag between screen points in steps",
                { "drag", "--from", "-5,10", "--to", "30,40", "--steps", "3" },
                R"({"cmd":"drag","x":-5,"y":10,"to_x":30,"to_y":40,"steps":3})" },
            { "minimise", { "minimise", "--title", "Lobby" }, R"({"cmd":"minimise","title":"Lobby"})" },
            { "restore", { "restore", "--window", "12" }, R"({"cmd":"restore","window":12})" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Invocation invocation;
            std::string error;
            // The socket path is the second argument and must be copied unchanged into the
            // invocation.
            ASSERT_TRUE(ParseCommandLine(row.args, "/tmp/s.sock", invocation, error)) << error;
            EXPECT_EQ(invocation.request, row.request);
            EXPECT_EQ(invocation.socketPath, "/tmp/s.sock");
        }
    }

    TEST(CtlCommandLine, RefusesBadCommandLinesWithAReason)
    {
        // A null socket means none was given, and the reason must then name the
        // ORBWEAVE_AUTOMATION variable.
        struct Row {
            const char* name;
            std::vector<std::string> args;
            const char* socket;
            const char* reason;
        };
        // The reasons are substrings found with find, so the wording around them may change. The
        // rows show these limits: a handle of 0 is refused, a timeout of 60001 is refused, a row
        // of -1 is refused, and steps of 0 are refused. An option valid for another command is
        // refused by name.
        const Row rows[] = {
            { "nothing", {}, "/s", "no command" },
            { "no socket anywhere", { "ping" }, nullptr, "ORBWEAVE_AUTOMATION" },
            { "unknown command", { "fly" }, "/s", "unknown command" },
            { "unknown option", { "ping", "--fast" }, "/s", "unknown option" },
            { "option without value", { "tree", "--title" }, "/s", "needs a value" },
            { "one of two values", { "click", "--at", "5" }, "/s", "two values" },
            { "option twice", { "tree", "--title", "a", "--title", "b" }, "/s", "twice" },
            { "handle not a number", { "text", "--window", "abc" }, "/s", "--window" },
            { "handle zero", { "text", "--window", "0" }, "/s", "--window" },
            { "time-out too long", { "--timeout", "60001", "ping" }, "/s", "--timeout" },
            { "select without row", { "select" }, "/s", "--row" },
            { "negative row", { "select", "--row", "-1" }, "/s", "--row" },
            { "type without text", { "type" }, "/s", "text to type" },
            { "extra word", { "list", "more" }, "/s", "unexpected argument" },
            { "snap without file", { "snap" }, "/s", "--out" },
            { "unknown wait", { "wait", "forever" }, "/s", "unknown wait condition" },
            { "wait text without text", { "wait", "text" }, "/s", "--text" },
            { "contains and exact", { "wait", "notice", "--text", "a", "--contains", "--exact" }, "/s",
                "exclude" },
            { "down and up", { "key", "A", "--down", "--up" }, "/s", "--down" },
            { "send not an object", { "send", "[1]" }, "/s", "JSON object" },
            { "send broken JSON", { "send", "{\"cmd\":" }, "/s", "JSON object" },
            { "drag without an end", { "drag", "--from", "1,2" }, "/s", "--to" },
            { "drag point without a comma", { "drag", "--from", "1", "--to", "2,3" }, "/s", "X,Y" },
            { "drag point not numbers", { "drag", "--from", "a,b", "--to", "2,3" }, "/s", "X,Y" },
            { "drag of no steps", { "drag", "--from", "1,2", "--to", "2,3", "--steps", "0" }, "/s",
                "--steps" },
            { "an option of another command", { "click", "--row", "3" }, "/s", "click takes no --row" },
            { "a selector on a command without a target", { "list", "--title", "a" }, "/s",
                "list takes no --title" },
            { "a file of another command", { "tree", "--out", "a.png" }, "/s", "tree takes no --out" },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            Invocation invocation;
            std::string error;
            // socket may be null here and must then be refused rather than dereferenced.
            EXPECT_FALSE(ParseCommandLine(row.args, row.socket, invocation, error));
            EXPECT_NE(error.find(row.reason), std::string::npos) << error;
        }
    }

    // A command line that gives every word and option of `command`, with
    // values inside the table's ranges.
    std::vector<std::string> FullCommandLine(const platform::base::AutomationCommandInfo& command)
    {
        using platform::base::AutomationFieldType;
        using platform::base::CtlForm;
        std::vector<std::string> args { std::string(command.ctlName) };
        std::vector<std::string> options;
        // Uses field.low when it is positive and 0 otherwise. A low of 1 gives "1", and a low of
        // -5 gives "0".
        auto number = [](const platform::base::AutomationField& field) {
            return std::to_string(field.low > 0 ? field.low : 0);
        };
        // An option already in the list is skipped, so a field shared by the target fields and the
        // command's own fields is not passed twice. Passing it twice would be refused as "twice".
        auto add = [&](const platform::base::AutomationField& field) {
            if (std::find(options.begin(), options.end(), std::string(field.option)) != options.end())
                return;
            switch (field.form) {
            case CtlForm::Word:
            case CtlForm::TypedWord:
                // A choice word takes the table's last choice and a key takes "Enter"; any other
                // word is "hello".
                args.insert(args.begin() + 1,
                    field.type == AutomationFieldType::Choice
                        ? std::string(field.choices.back())
                        : std::string(field.type == AutomationFieldType::Key ? "Enter" : "hello"));
                break;
            case CtlForm::Option:
                // Integer options get a number in range; other options get the text "t".
                options.insert(options.end(),
                    { std::string(field.option),
                        field.type == AutomationFieldType::Integer ? number(field) : std::string("t") });
                break;
            case CtlForm::PairSpaced:
                // PairSpaced takes two separate values, as in --at 10 -5. PairComma takes one
                // "X,Y" value.
                options.insert(options.end(), { std::string(field.option), "1", "2" });
                break;
            case CtlForm::PairComma:
                options.insert(options.end(), { std::string(field.option), "1,2" });
                break;
            case CtlForm::Flag:
                options.push_back(std::string(field.option));
                break;
            // Any other form, None among them, adds nothing to the command line.
            default:
                break;
            }
        };
        if (command.targeted) {
            // A window by handle and a control by id: the text selectors
            // would be read the same way.
            add(platform::base::AutomationTargetFields()[0]);
            add(platform::base::AutomationTargetFields()[3]);
        }
        for (const platform::base::AutomationField& field : command.fields)
            if (field.offOption.empty() || field.option < field.offOption)
                add(field);
        // Snap is refused without --out, which is not one of the table's fields.
        if (command.command == platform::base::AutomationCommand::Snap)
            options.insert(options.end(), { "--out", "s.png" });
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

    TEST(CtlCommandLine, EveryCommandOfTheTableBuildsARequestTheProgramAccepts)
    {
        for (const platform::base::AutomationCommandInfo& command : platform::base::AutomationCommands()) {
            std::vector<std::string> args = FullCommandLine(command);
            // Prints the built arguments when a check fails.
            SCOPED_TRACE(testing::PrintToString(args));
            Invocation invocation;
            std::string error;
            ASSERT_TRUE(ParseCommandLine(args, "/s", invocation, error)) << error;
            JsonValue request;
            // The built request must be valid JSON and pass the same request check, and it must
            // resolve to the command it was built for.
            ASSERT_EQ(ParseJson(invocation.request, request, error), 0) << error;
            const platform::base::AutomationCommandInfo* checked
                = platform::base::CheckAutomationRequest(request, error);
            ASSERT_NE(checked, nullptr) << error;
            EXPECT_EQ(checked->command, command.command);
            // Every field with a command-line form must be in the request, including one whose
            // option was not passed because of its offOption. Such a field therefore carries a
            // default, as "contains":false and "down"/"up" do in the rows above.
            for (const platform::base::AutomationField& field : command.fields) {
                if (field.form != platform::base::CtlForm::None) {
                    EXPECT_NE(request.Find(field.name), nullptr) << field.name;
                }
            }
        }
    }

    TEST(CtlAnswers, JsonReaderAcceptsTheProtocolAndRefusesDamage)
    {
        JsonValue v;
        std::string error;
        ASSERT_EQ(ParseJson(R"( {"ok":true,"text":"caf\u00e9 \ud83d\ude00","n":-1.5e2,"a":[null,false,{}]} )",
                      v, error),
            0)
            << error;
        EXPECT_TRUE(v.BoolOr("ok", false));
        EXPECT_EQ(v.StringOr("text", ""), "caf\xC3\xA9 \xF0\x9F\x98\x80");
        EXPECT_EQ(v.NumberOr("n", 0), -150);
        ASSERT_NE(v.Find("a"), nullptr);
        EXPECT_EQ(v.Find("a")->array.size(), 3u);

        // The outermost bracket is level 0, so JSON_DEFAULT_MAX_DEPTH + 2 brackets reach one level
        // past the default limit.
        std::string deep(platform::base::JSON_DEFAULT_MAX_DEPTH + 2, '[');
        deep += std::string(platform::base::JSON_DEFAULT_MAX_DEPTH + 2, ']');
        // "01x" has a leading zero followed by junk. "1e999" overflows a double.
        const char* broken[] = { "", "{", "{\"a\"}", "{\"a\":1,}", "[1 2]", "\"unterminated", "\"bad \\x\"",
            "01x", "-", "1e", "tru", "{\"a\":1} trailing", "\"ctrl \x01\"", "1e999" };
        for (const char* text : broken) {
            SCOPED_TRACE(text);
            EXPECT_NE(ParseJson(text, v, error), 0);
        }
        EXPECT_NE(ParseJson(deep, v, error), 0);
        // A refusal for depth must say so with the word "deep".
        EXPECT_NE(error.find("deep"), std::string::npos);
    }

    TEST(CtlAnswers, JsonReaderRefusesNumbersBeyondExactIntegers)
    {
        struct Row {
            const char* text;
            bool accepted;
        };
        // 9007199254740992 is 2^53 and is accepted. 9007199254740994 is the next double and is
        // refused. The bound applies to every number, so 1e19 and -1e300 are refused even though a
        // double can hold them.
        const Row rows[] = {
            { "9007199254740992", true },
            { "-9007199254740992", true },
            { "0.5", true },
            { "9007199254740994", false },
            { "-9007199254740994", false },
            { "1e19", false },
            { "-1e300", false },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.text);
            JsonValue v;
            std::string error;
            EXPECT_EQ(ParseJson(row.text, v, error) == 0, row.accepted);
            if (!row.accepted) {
                // A refused number must give the "out of range" reason.
                EXPECT_NE(error.find("out of range"), std::string::npos) << error;
            }
        }
    }

    TEST(CtlAnswers, Base64DecodesStrictly)
    {
        struct Row {
            const char* text;
            std::optional<std::string> bytes;
        };
        // Padding is optional, so "TWE" and "TWE=" both give "Ma". These are refused: one leftover
        // character, partial padding "TQ=", extra padding, '=' before the end, a newline, and a
        // character outside the alphabet. Empty input decodes to empty.
        const Row rows[] = {
            { "", std::string() },
            { "TWFu", std::string("Man") },
            { "TWE=", std::string("Ma") },
            { "TWE", std::string("Ma") },
            { "TQ==", std::string("M") },
            { "TQ", std::string("M") },
            { "T", std::nullopt },
            { "TQ=", std::nullopt },
            { "TW=u", std::nullopt },
            { "TWFu\n", std::nullopt },
            { "TW*u", std::nullopt },
            { "TQ===", std::nullopt },
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.text);
            auto decoded = platform::base::DecodeBase64(row.text);
            ASSERT_EQ(decoded.has_value(), row.bytes.has_value());
            if (decoded) {
                // The decoded bytes are compared as a string.
                EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *row.bytes);
            }
        }
    }

    TEST(CtlAnswers, SnapshotWithoutAPngIsRefusedAndWritesNothing)
    {
        Invocation invocation;
        // ShowAnswer picks its handling from invocation.command, so "snap" here selects the path
        // that writes outPath.
        invocation.command = "snap";
        invocation.outPath = testing::TempDir() + "ctl-snap-test.png";
        // Removes any file left by an earlier run, so the exists check at the end reflects this
        // call only.
        std::remove(invocation.outPath.c_str());
        JsonValue answer;
        std::string error;
        // The png field is valid base64, but its bytes are not a PNG.
        ASSERT_EQ(ParseJson(R"({"ok":true,"png":"aGVsbG8gd29ybGQ="})", answer, error), 0);
        std::ostringstream out;
        std::ostringstream err;
        // The refusal code is returned, and the reason goes to the error stream, not to out.
        EXPECT_EQ(ShowAnswer(invocation, "", answer, out, err), EXIT_CTL_REFUSED);
        EXPECT_NE(err.str().find("no valid PNG"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(invocation.outPath));
    }

} // namespace
} // namespace ctl
