// The account forms on a phone window: a navigation controller over a plain root screen, the
// form pushed on it, typing into its fields and the alert it shows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/TextField.h"
#include "kit/Window.h"
#include "ui/settings/AccountTableViewController.h"

namespace accounttest {

class FormWindow : public ::testing::Test {
protected:
    FormWindow() {
        root = kit::make<kit::ViewController>();
        nav = std::make_shared<kit::NavigationController>(root);
        window = kit::make<kit::Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        kit::RunLoop::main().runUntilIdle();
    }
    ~FormWindow() override {
        window->setRootViewController(nullptr);
        kit::RunLoop::main().runUntilIdle();
    }
    // Pushes the form over the root (anything pushed before goes) and lays it out.
    void show(const std::shared_ptr<AccountTableViewController>& form) {
        nav->popToRootViewController(false);
        kit::RunLoop::main().runUntilIdle();
        nav->pushViewController(form, false);
        kit::RunLoop::main().runUntilIdle();
        window->layoutIfNeeded();
    }
    // Types `text` over the field's text, as a user selecting it all and typing does; answers
    // the text the field then holds.
    static std::string type(AccountTableViewController& form, int tag, const std::string& text) {
        kit::TextField* field = form.fieldWithTag(tag);
        if (!field) return "<no field>";
        field->becomeFirstResponder();
        field->setSelectedRange({0, field->text().size()});
        field->insertText(text);
        field->resignFirstResponder();
        return field->text();
    }
    static std::string alertText(AccountTableViewController& form) {
        return form.msgAlert ? form.msgAlert->message() : std::string();
    }

    std::shared_ptr<kit::ViewController> root;
    std::shared_ptr<kit::NavigationController> nav;
    std::shared_ptr<kit::Window> window;
};

}  // namespace accounttest
