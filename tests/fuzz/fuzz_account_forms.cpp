// Arbitrary bytes as what the account forms read from a device: a log entry line (plate and
// face pages) and the HTTP notification values (one "key=value" a line), then the command the
// HTTP form would send back. Checks: a timestamp text is a whole date or nothing; post data
// survives the variant's encoding; the form either builds its command or names what is wrong.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "ui/settings/AccountFormRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace settings;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    for (const bool face : {false, true}) {
        const LogEntry e = parseLogEntry(text, face);
        if (!e.time.empty() && e.time.size() < 19) std::abort();
        if (!face && (!e.card.empty() || e.cardEvent)) std::abort();
    }

    std::map<std::string, std::string> values;
    size_t from = 0;
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(from, end - from);
        if (const size_t eq = line.find('='); eq != std::string_view::npos)
            values.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        from = end + 1;
    }
    for (const bool face : {false, true}) {
        HttpEdit edit;
        edit.load(face, [&values](const std::string& key) -> std::optional<std::string> {
            const auto it = values.find(key);
            return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
        });
        if (edit.editPostData && edit.editPostData->size() <= kMaxPostDataBytes) {
            const auto again = decodeEitherBase64(encodeBase64Variant(*edit.editPostData));
            if (!again || *again != *edit.editPostData) std::abort();
        }
        for (size_t i = 0; i < 3 && !edit.chosen().empty(); ++i) edit.removeAlias(edit.chosen().size() / 2);
        const HttpCommand built = httpCommand(edit);
        if (built.command.empty() == built.error.empty()) std::abort();
        if (!built.command.empty() && built.command.compare(0, 2, face ? "21" : "19") != 0) std::abort();
    }
    return 0;
}
