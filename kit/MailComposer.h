// A mail to write: recipients, subject, body and attachments, shown as a screen with Cancel and
// Send. There is no mail service on this system: Send writes the message as a MIME file (".eml",
// attachments in Base64) into the outbox folder (DocumentInteraction::outboxFolder()), where
// the user's mail program can open it. The finish callback says what became of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/ViewController.h"

namespace kit {

class Label;

class MailComposer : public ViewController {
public:
    enum class Result { Cancelled, Saved, Sent, Failed };
    // `file`: the written message for Sent, else empty.
    using Finished = std::function<void(MailComposer&, Result, const std::filesystem::path& file)>;

    struct Attachment {
        std::string data;
        std::string mimeType;
        std::string fileName;
    };

    // Whether a message can be written now (the outbox exists or can be made).
    static bool canSendMail();
    // A navigation controller holding `composer`, to present modally.
    static std::shared_ptr<ViewController> make(std::shared_ptr<MailComposer> composer);

    std::string_view className() const override { return "MailComposer"; }

    // Header texts lose their line breaks (no header can be injected).
    void setSubject(std::string subject);
    void setToRecipients(std::vector<std::string> to);
    void setMessageBody(std::string body, bool isHTML);
    void addAttachmentData(std::string data, std::string mimeType, std::string fileName);
    // Reads the file now; false (nothing attached) when it cannot be read.
    bool addAttachmentFile(const std::filesystem::path& file, std::string mimeType, std::string fileName);
    const std::string& subject() const { return subject_; }
    const std::vector<Attachment>& attachments() const { return attachments_; }

    Finished didFinish;

    // The message as written to the file: headers, then a multipart/mixed body when there are
    // attachments. `boundary` separates the parts (a fresh one is used by send()).
    std::string composeMessage(const std::string& boundary) const;
    // What the bar's buttons do. Each ends the composer once: the callback, then it dismisses
    // itself.
    void send();
    void cancel();

    void loadView() override;

private:
    void finish(Result result, const std::filesystem::path& file);

    std::string subject_, body_;
    bool html_ = false;
    std::vector<std::string> to_;
    std::vector<Attachment> attachments_;
    bool finished_ = false;
};

}  // namespace kit
