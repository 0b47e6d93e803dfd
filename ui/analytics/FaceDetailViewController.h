// The person editor of a face camera's database: name, card number, list, similarity, remarks
// and the person's photos. Photos come from the device itself (it cuts the face out of its own
// live picture while the capture screen shows it); every change goes through the face screen's
// command channel. Opened by the face screen for a person of its list or for a new one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/NotificationCenter.h"
#include "kit/ScrollView.h"
#include "kit/TextField.h"
#include "kit/ViewController.h"
#include "ui/analytics/FaceListViewController.h"
#include "ui/analytics/PersonRules.h"

namespace kit {
class AlertController;
class Button;
class Label;
class PageControl;
}

namespace analytics {

class FaceDetailViewController;
class FaceLiveViewController;

// A photo tile: the device's photo `fileName` of the person, or the add tile.
class FaceImageView final : public kit::ImageView {
public:
    std::string fileName;
    std::weak_ptr<FaceDetailViewController> parentViewCtrl;
    std::shared_ptr<kit::Button> delButton;
    bool addImageFlag = false;
};

class FaceDetailViewController final : public kit::ViewController,
                                       public FaceListViewController::FaceDetailEditor,
                                       public kit::TextFieldDelegate,
                                       public kit::ScrollViewDelegate {
public:
    FaceDetailViewController() = default;
    ~FaceDetailViewController() override;
    std::string_view className() const override { return "FaceDetailViewController"; }

    // Set by the opener: the face screen (not owned) and the person's entry text, none for a new
    // person. A temporary person is one a capture made on the device, kept until Apply saves it
    // or leaving discards it.
    std::weak_ptr<FaceListViewController> parentViewCtrl;
    std::optional<std::string> pCurItem, pTempItem;
    // "WHITE", "BLACK", "VISITOR" or the choice list's value.
    std::string curListValue;
    // The tiles in page order, the add tile, the tile whose photo is being deleted.
    std::vector<std::shared_ptr<FaceImageView>> imgViewArr;
    std::shared_ptr<FaceImageView> addImageView;
    std::weak_ptr<FaceImageView> delImageView;
    // JPEG files prepared for the creating command (code 5).
    std::vector<std::string> NewImageArray;
    double fImageWidth = 0, fImageHeight = 0;
    // Leaving for the capture screen or the list choice (a temporary person is then kept).
    bool bGotoNextView = false, bEditList = false;
    bool bKeyboardShow = false;
    std::shared_ptr<kit::AlertController> msgAlert;
    bool isAlertShow = false;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Actions: Apply, Cancel, the add tile, a tile's delete button, the list button, the HTTP
    // notification button.
    void applyAction();
    void cancelAction();
    void handleAddPhoto();
    void deletePhotoClicked(const std::shared_ptr<FaceImageView>& tile);
    void listButtonClicked();
    void httpInfoClicked();
    // The choice list of kind 31.
    std::string getCurrentList() const { return curListValue; }
    void setCurrentList(const std::string& value);
    // The capture screen, once the face-detect stream runs: code 6 (a temporary person with the
    // form's values or their defaults), code 7 (a photo for the current person), code 8 (stop).
    void addTempLiveFace();
    void addLiveFace();
    void quitLiveFace();
    // A photo of a person not yet on the device, held here until Apply uploads it (code 5).
    void addLocalPhoto(const kit::Image& image);

    // FaceListViewController::FaceDetailEditor (the command channel).
    std::string currentPersonText() const override { return pCurItem.value_or(""); }
    int getImageCount() const override { return static_cast<int>(imgViewArr.size()); }
    void setCurrentPersonText(const std::string& entry) override;
    void setPCurItem(const std::string& entry) override;
    void setPTempItem(const std::string& entry) override { pTempItem = entry; }
    void refreshImageView(const std::string& name) override;
    std::vector<std::string> newImageArray() const override { return NewImageArray; }
    void clearNewImageArray() override;
    bool handleUpdateOK(const std::string& command) override;
    void handleDelPhotoOK() override;

    // kit::TextFieldDelegate / kit::ScrollViewDelegate.
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;
    bool textFieldShouldReturn(kit::TextField& field) override;
    void textFieldDidBeginEditing(kit::TextField& field) override;
    void scrollViewWillBeginDragging(kit::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(kit::ScrollView& scrollView) override;

    // The views, for the screen's owner and tests.
    kit::TextField* nameField() const { return name_.get(); }
    kit::TextField* cardField() const { return card_.get(); }
    kit::TextField* similarityField() const { return similarity_.get(); }
    kit::TextField* remarksField() const { return remarks_.get(); }
    kit::Button* listButton() const { return listButton_.get(); }
    kit::ScrollView* photoScroll() const { return scroll_.get(); }
    kit::PageControl* pageControl() const { return page_.get(); }
    kit::View* backgroundView() const { return background_.get(); }

private:
    std::shared_ptr<FaceListHost> host() const;
    std::shared_ptr<FaceDetailViewController> self();
    void showAlert(const std::string& message, const std::string& yes = {}, const std::string& no = {},
                   std::function<void()> onYes = {});
    std::optional<std::string> personText() const;
    PersonForm form() const;
    void fillFields(const std::string& entry);
    void setEditable(bool on);
    void showAddImageView(int page, const std::vector<std::string>& names);
    std::shared_ptr<FaceImageView> makeTile(int page, int tag);
    void layoutPages(int pages, int current);
    void writeBackToList(const std::string& entry);
    void keyboardWillShow();
    void keyboardWillHide();
    void endEditing();

    std::shared_ptr<kit::View> background_;
    std::shared_ptr<kit::ScrollView> scroll_;
    std::shared_ptr<kit::PageControl> page_;
    std::shared_ptr<kit::TextField> name_, card_, similarity_, remarks_;
    std::shared_ptr<kit::Button> listButton_, httpButton_;
    std::shared_ptr<kit::Label> listLabel_;
    std::vector<kit::Image> localPhotos_;
    kit::Rect rcNormal{}, rcWithKeyboard{};
    kit::TextField* curTextField = nullptr;
    std::vector<kit::Observation> keyboard_;
};

}  // namespace analytics
