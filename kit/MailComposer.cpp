/*
 * Collects the parts of a mail, shows them as a read-only page and writes them out as one MIME
 * file. The setters store cleaned values, loadView() lays them out in rows, and the bar buttons
 * lead to send() or cancel(). send() has composeMessage() build the text and puts it in the
 * outbox. Both ways out go through finish(), which marks the composer as done, runs the callback
 * and dismisses the screen.
 */
#include "kit/MailComposer.h"

#include <fstream>
#include <sstream>

#include "compat/Base64.h"
#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/DocumentInteraction.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/ScrollView.h"
#include "kit/UUID.h"

namespace fs = std::filesystem;

namespace kit {

namespace {

// Each CR or LF becomes a space of its own, so a CRLF pair leaves two.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

bool isPlainAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// A header word: as it stands when plain ASCII, else an RFC 2047 encoded word.
std::string headerWord(const std::string& text) {
    // A lone "é" is the bytes C3 A9 and becomes "=?UTF-8?B?w6k=?=".
    return isPlainAscii(text) ? text : "=?UTF-8?B?" + compat::base64Encode(text) + "?=";
}

// Base64 in lines of 76 characters, as MIME bodies want it.
std::string base64Lines(std::string_view bytes) {
    // 100 bytes encode to 136 characters, giving lines of 76 and 60. Each line ends in CRLF, so a
    // boundary added afterwards starts on a line of its own; empty input gives no lines.
    const std::string all = compat::base64Encode(bytes);
    std::string out;
    for (size_t i = 0; i < all.size(); i += 76) out += all.substr(i, 76) + "\r\n";
    return out;
}

// Quotes and backslashes are dropped rather than escaped, since both have a meaning inside a
// quoted string.
std::string quotedName(std::string name) {
    std::string out;
    for (char c : oneLine(std::move(name)))
        if (c != '"' && c != '\\') out += c;
    return "\"" + headerWord(out) + "\"";
}

}  // namespace

bool MailComposer::canSendMail() { return DocumentInteraction::ensureOutbox(); }

std::shared_ptr<ViewController> MailComposer::make(std::shared_ptr<MailComposer> composer) {
    return std::make_shared<NavigationController>(std::move(composer));
}

void MailComposer::setSubject(std::string subject) {
    subject_ = oneLine(std::move(subject));
    setTitle(subject_);
}

void MailComposer::setToRecipients(std::vector<std::string> to) {
    to_.clear();
    for (auto& address : to) to_.push_back(oneLine(std::move(address)));
}

void MailComposer::setMessageBody(std::string body, bool isHTML) {
    body_ = std::move(body);
    html_ = isHTML;
}

void MailComposer::addAttachmentData(std::string data, std::string mimeType, std::string fileName) {
    // The file name is kept as given for the screen; quotedName() cleans it when the message is
    // composed.
    attachments_.push_back({std::move(data), oneLine(std::move(mimeType)), std::move(fileName)});
}

bool MailComposer::addAttachmentFile(const fs::path& file, std::string mimeType, std::string fileName) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return false;
    // An empty file also gets here and is attached with no data.
    addAttachmentData(std::move(bytes).str(), std::move(mimeType), std::move(fileName));
    return true;
}

std::string MailComposer::composeMessage(const std::string& boundary) const {
    std::string to;
    for (const auto& address : to_) to += (to.empty() ? "" : ", ") + address;
    std::string out = "MIME-Version: 1.0\r\n";
    if (!to.empty()) out += "To: " + to + "\r\n";
    out += "Subject: " + headerWord(subject_) + "\r\n";
    const std::string textType = std::string(html_ ? "text/html" : "text/plain") + "; charset=UTF-8";
    // Without attachments these headers complete the message's own header; with them they head the
    // first part.
    const std::string textPart = "Content-Type: " + textType + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                                 base64Lines(body_);
    if (attachments_.empty()) return out + textPart;
    // The boundary is quoted because send() starts it with "=_", and "=" may not stand in an
    // unquoted parameter. Dashes and underscores are outside the Base64 alphabet, so no encoded
    // line can look like a delimiter.
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + textPart;
    for (const auto& a : attachments_) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + (a.mimeType.empty() ? std::string("application/octet-stream") : a.mimeType) +
               "; name=" + quotedName(a.fileName) + "\r\n";
        out += "Content-Disposition: attachment; filename=" + quotedName(a.fileName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(a.data);
    }
    return out + "--" + boundary + "--\r\n";
}

void MailComposer::send() {
    if (finished_) return;
    std::error_code ec;
    if (!canSendMail()) {
        vm_log_error("MailComposer: the outbox cannot be made");
        return finish(Result::Failed, {});
    }
    const std::string id = makeUUIDString();
    const fs::path file = DocumentInteraction::outboxFolder() / (id + ".eml");
    // Written under another name in the same folder and renamed when complete, so a half-written
    // message never carries the ".eml" name.
    const fs::path part = fs::path(file).concat(".part");
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << composeMessage("=_" + id);
        // Closing flushes what is still buffered, so the check after it also catches a write that
        // fails only then.
        out.close();
        if (!out) {
            fs::remove(part, ec);
            vm_log_error("MailComposer: writing the message failed");
            return finish(Result::Failed, {});
        }
    }
    fs::rename(part, file, ec);
    if (ec) {
        fs::remove(part, ec);
        return finish(Result::Failed, {});
    }
    finish(Result::Sent, file);
}

void MailComposer::cancel() {
    if (!finished_) finish(Result::Cancelled, {});
}

void MailComposer::finish(Result result, const fs::path& file) {
    // Set before the callback, so a send() or cancel() from inside it does nothing.
    finished_ = true;
    auto self = shared_from_this();  // the callback may drop the last owner
    if (didFinish) didFinish(*this, result, file);
    // When the composer sits in a navigation controller, as make() arranges, that controller is
    // the one to dismiss. With no presenter there is nothing to dismiss.
    ViewController* shown = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    if (shown->presentingViewController()) shown->dismiss(true);
}

void MailComposer::loadView() {
    ViewController::loadView();
    view()->setBackgroundColor(Color::white());
    // A scroll view as the first subview: its content starts below the navigation bar.
    auto page = kit::make<ScrollView>(view()->bounds());
    page->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view()->addSubview(page);
    const double width = view()->bounds().width();
    // The next row's top: with rows 24 high and gaps of 4, the first three start at 8, 36 and 64.
    // Its last value becomes the content height.
    double y = 8;
    auto addLine = [&](const std::string& text, Color colour, int lines) {
        auto label = kit::make<Label>(Rect{12, y, width - 24, 24.0 * lines}, text);
        label->setFont(Font::system(15));
        label->setTextColor(colour);
        label->setNumberOfLines(lines);
        label->setAutoresizingMask(FlexibleWidth);
        page->addSubview(label);
        y += label->bounds().height() + 4;
    };
    // The rows show the values held now; a setter called after loading changes the message but not
    // these rows.
    std::string to;
    for (const auto& address : to_) to += (to.empty() ? "" : ", ") + address;
    addLine(localized("To:") + " " + to, Color::darkGray(), 1);
    addLine(localized("Subject:") + " " + subject_, Color::darkGray(), 1);
    for (const auto& a : attachments_)
        addLine(a.fileName + " (" + std::to_string(a.data.size()) + " bytes)", Color::systemBlue(), 1);
    // An HTML body gets a blank row here, though the message still carries it.
    addLine(html_ ? std::string() : body_, Color::black(), 8);
    page->setContentSize({width, y});
    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(localized("Cancel"), BarButtonItem::Style::Plain,
                                                                   [this](BarButtonItem&) { cancel(); }));
    navigationItem().setRightBarButtonItem(BarButtonItem::withTitle(localized("Send"), BarButtonItem::Style::Done,
                                                                    [this](BarButtonItem&) { send(); }));
}

}  // namespace kit
