// Arbitrary bytes as a device's template text and schedule day string: the template's parts,
// its chooser and description texts, and a day's ranges decoded, merged and encoded back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/analytics/ScenarioModel.h"

namespace {

void checkDay(const analytics::DayRanges& day) {
    int end = -1;
    for (const auto& r : day) {
        // Sorted, inside the day, never touching or overlapping.
        if (r.fromSlot <= end || r.fromSlot >= r.toSlot || r.fromSlot < 0 || r.toSlot > analytics::kSlotsPerDay) std::abort();
        end = r.toSlot;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace analytics;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    // The records hold NUL-terminated texts: a template text ends at its first NUL.
    const std::string_view line = input.substr(0, newline);
    const std::string_view templateText = line.substr(0, line.find('\0'));
    const std::string_view dayString = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    TemplateList tmpl(new _tagZKV_RuleTemplate{});
    tmpl->pName = dupText(templateText);
    splitTemplateParts(*tmpl);
    const auto parts = templatePartTexts(templateText);
    if (int(parts.size()) != partCount(*tmpl)) std::abort();
    for (int p = 1; p <= partCount(*tmpl); ++p) {
        const auto* part = templatePart(*tmpl, p);
        if (!part || std::string_view(part->pValue).find(')') != std::string_view::npos) std::abort();
        if (partIndexOf(*tmpl, part) != p) std::abort();
        (void)partKind(part->pValue);
        (void)partLabel(part->pValue);
    }
    if (templateChooserText(templateText).size() > templateText.size()) std::abort();
    size_t described = 0;
    for (const TextRun& run : templateDescription(templateText)) {
        if (run.isLabel && run.text.find(',') != std::string::npos) std::abort();
        described += run.text.size();
    }
    if (described > templateText.size()) std::abort();

    DayRanges day = composeTimeSegment(dayString);
    checkDay(day);
    const std::string encoded = composeTimeString(day);
    if (composeTimeSegment(encoded) != day || composeTimeString(composeTimeSegment(encoded)) != encoded) std::abort();
    // A range from the input's first bytes merges into the day and keeps it sound.
    if (size >= 2) {
        const int from = data[0] % (kSlotsPerDay + 1), to = data[1] % (kSlotsPerDay + 1);
        insertTimeSegment(day, {from, to});
        checkDay(day);
        for (int s = from; s < to; ++s) {
            bool covered = false;
            for (const auto& r : day) covered = covered || (r.fromSlot <= s && s < r.toSlot);
            if (!covered) std::abort();
        }
        if (composeTimeSegment(composeTimeString(day)) != day) std::abort();
    }
    return 0;
}
