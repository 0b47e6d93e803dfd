// Alerts and action sheets: a title, a message, optional text fields and buttons for actions.
// Choosing an action closes the alert and then runs the action's handler. On a tablet an
// action sheet with a source view shows as a popover pointing at it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Text.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"

namespace kit {

class AlertAction {
public:
    enum class Style { Default, Cancel, Destructive };
    using Handler = std::function<void(AlertAction&)>;

    static std::shared_ptr<AlertAction> create(std::string title, Style style = Style::Default, Handler handler = {});
    AlertAction(std::string title, Style style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    const std::string& title() const { return title_; }
    Style style() const { return style_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on);
    const Handler& handler() const { return handler_; }

private:
    friend class AlertController;
    std::string title_;
    Style style_;
    Handler handler_;
    bool enabled_ = true;
    std::function<void()> changed_;
};

class AlertController : public ViewController {
public:
    enum class Style { ActionSheet, Alert };
    static constexpr double kAlertWidth = 270;

    AlertController(std::string title, std::string message, Style style = Style::Alert);
    std::string_view className() const override { return "AlertController"; }

    const std::string& alertTitle() const { return alertTitle_; }
    void setAlertTitle(std::string t);
    const std::string& message() const { return message_; }
    void setMessage(std::string m);
    // Replaces the plain title (a large code, coloured words).
    void setAttributedTitle(AttributedText t);
    const std::optional<AttributedText>& attributedTitle() const { return attributedTitle_; }
    Style preferredStyle() const { return style_; }

    void addAction(std::shared_ptr<AlertAction> action);
    const std::vector<std::shared_ptr<AlertAction>>& actions() const { return actions_; }
    std::shared_ptr<AlertAction> preferredAction;
    // Alerts only: a field the configure block sets up (placeholder, secure entry...).
    void addTextField(std::function<void(TextField&)> configure = {});
    const std::vector<std::shared_ptr<TextField>>& textFields() const { return fields_; }

    // What a tap on the action's button does: closes the alert, then runs the handler.
    // Answers false for a disabled action or one not in this alert.
    bool chooseAction(const AlertAction& action);
    bool chooseAction(std::string_view title);
    // The button shown for an action (after the view loaded).
    Button* buttonFor(const AlertAction& action) const;
    // The box holding title, message, fields and buttons.
    View* contentBox() const { return box_.get(); }

    void loadView() override;
    void viewDidAppear(bool animated) override;

protected:
    void willBePresented() override;

private:
    void build();
    bool asPopover() const;
    std::string alertTitle_, message_;
    std::optional<AttributedText> attributedTitle_;
    Style style_;
    std::vector<std::shared_ptr<AlertAction>> actions_;
    std::vector<std::shared_ptr<TextField>> fields_;
    std::shared_ptr<View> box_, cancelBox_;
    std::vector<std::pair<const AlertAction*, std::shared_ptr<Button>>> buttons_;
    bool choosing_ = false;
};

}  // namespace kit
