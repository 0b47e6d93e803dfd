/*
 * Builds the person form and turns its actions into text commands for the face screen held weakly
 * in parentViewCtrl. The answers come back later through handleUpdateOK, handleDelPhotoOK, the
 * item setters and refreshImageView, so sending a command changes nothing here by itself. The
 * person shown is pCurItem, else pTempItem, else a new one whose pictures wait in localPhotos_;
 * almost every branch depends on which of these is set. The opener must set parentViewCtrl and
 * pCurItem before the view loads, because loadView takes the layout from the host and viewDidLoad
 * fills the fields once.
 */
#include "ui/analytics/FaceDetailViewController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "compat/Log.h"
#include "device/CGIParseUtil.h"
#include "kit/AlertController.h"
#include "kit/Animation.h"
#include "kit/Bars.h"
#include "kit/Font.h"
#include "kit/Gesture.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "ui/analytics/EntryText.h"
#include "ui/analytics/FaceLiveViewController.h"
#include "ui/analytics/FacePhotoCache.h"

namespace fs = std::filesystem;

namespace analytics {

namespace {

constexpr double kScrollHeight = 220;
constexpr double kRowHeight = 44;
constexpr double kDeleteButtonSize = 36;
// The highest page index, not a page count, that a finished scroll hands to the page control.
constexpr int kMaxPage = 9;
// The person the device keeps for itself: shown, never edited.
constexpr std::string_view kReadOnlyUID = "999";

// Y position where the content starts below the navigation bar. On a phone a top inset above 20
// selects the taller bar: an inset of 47 gives 84, an inset of exactly 20 gives 64.
double navigationBottom(bool pad) {
    if (pad) return 44;
    return kit::Screen::main().safeAreaInsets().top > 20 ? 84 : 64;
}

}  // namespace

FaceDetailViewController::~FaceDetailViewController() = default;

// Null once the face screen is gone, so callers test the result before using it.
std::shared_ptr<FaceListHost> FaceDetailViewController::host() const {
    auto parent = parentViewCtrl.lock();
    return parent ? parent->faceHost() : nullptr;
}

// Works only while a shared_ptr owns the page, so it can't be called from the constructor.
// Callbacks keep the result as a weak_ptr, since the page owns the views that own the callbacks.
std::shared_ptr<FaceDetailViewController> FaceDetailViewController::self() {
    return std::static_pointer_cast<FaceDetailViewController>(shared_from_this());
}

// ------------------------------------------------------------------------------ loading

void FaceDetailViewController::loadView() {
    const bool pad = host() && host()->isPad();
    const kit::Rect screen = kit::Screen::main().bounds();
    const double width = pad ? 414 : screen.width();
    setView(kit::make<kit::View>(kit::Rect{0, 0, width, screen.height()}));
    view()->setBackgroundColor(kit::Color::white());
    background_ = kit::make<kit::View>(view()->bounds());
    view()->addSubview(background_);

    // The vertical layout is stacked from here. On a pad the photos start at 44 and the first row
    // at 44 + 220 + 30 + 30 = 324.
    const double top = navigationBottom(pad);
    scroll_ = kit::make<kit::ScrollView>(kit::Rect{0, top, width, kScrollHeight});
    scroll_->pagingEnabled = true;
    background_->addSubview(scroll_);
    // Photo tiles are 3:4 and a little lower than the strip: 220 - 18 = 202 high and 202 * 3 / 4 =
    // 151.5 wide. makeTile and showAddImageView depend on both values, so they must be set before
    // the first refreshImageView.
    fImageHeight = kScrollHeight - 18;
    fImageWidth = fImageHeight * 3 / 4;
    page_ = kit::make<kit::PageControl>(kit::Rect{0, top + kScrollHeight, width, 20});
    page_->pageIndicatorTintColor = kit::Color::gray(0.75);
    page_->currentPageIndicatorTintColor = kit::Color::gray(0.3);
    background_->addSubview(page_);

    // Wider windows move the fields right by half their extra width (and down on large ones).
    const double shift = width > 320 ? (width - 320) / 2 : 0;
    const double drop = pad || screen.height() > 700 ? 30 : 0;
    double y = top + kScrollHeight + 30 + drop;
    // Places a label at the current y without moving on, so it has to be called before the field
    // of the same row.
    auto label = [&](const std::string& key) {
        std::string text = kit::localized(key);
        // A lookup that returns the key itself is taken as having no translation, and the plain
        // "List" text is used instead.
        if (key == "List2" && text == "List2") text = kit::localized("List");
        auto l = kit::make<kit::Label>(kit::Rect{10 + shift, y, 110, kRowHeight - 8});
        l->setText(text + ":");
        l->setFont(kit::Font::system(15));
        background_->addSubview(l);
    };
    // Creates the input on the label's row and then advances y to the next row. The page becomes
    // the delegate, which brings each keystroke to shouldChangeCharacters.
    auto field = [&](std::shared_ptr<kit::TextField>& f, kit::TextField::KeyboardType keyboard) {
        f = kit::make<kit::TextField>(kit::Rect{120 + shift, y, 180, kRowHeight - 8});
        f->setBorderStyle(kit::TextField::BorderStyle::RoundedRect);
        f->keyboardType = keyboard;
        f->autocorrection = f->autocapitalization = false;
        f->setDelegate(std::static_pointer_cast<kit::TextFieldDelegate>(self()));
        background_->addSubview(f);
        y += kRowHeight;
    };
    // The number fields have no Return key: a bar with "Done" ends their editing.
    auto doneBar = [this](kit::TextField& f) {
        auto bar = kit::make<kit::View>(kit::Rect{0, 0, view()->bounds().width(), 44});
        bar->setBackgroundColor(kit::Color::gray(0.95));
        auto done = kit::make<kit::Button>(kit::Button::Type::System);
        done->setTitle(kit::localized("Done"));
        done->setFrame({bar->bounds().width() - 80, 0, 70, 44});
        // The page owns the field, the field its bar and the bar this button, so a strong capture
        // here would form a cycle and keep the page alive.
        done->addAction(kit::TouchUpInside, [weak = std::weak_ptr(self())](kit::Control&) {
            if (auto s = weak.lock()) s->endEditing();
        });
        bar->addSubview(done);
        f.inputAccessoryView = bar;
    };

    label("Name");
    field(name_, kit::TextField::KeyboardType::ASCIICapable);
    name_->returnKeyType = kit::TextField::ReturnKey::Done;
    label("Card Number");
    field(card_, kit::TextField::KeyboardType::NumberPad);
    doneBar(*card_);
    label("List2");
    listButton_ = kit::make<kit::Button>(kit::Button::Type::System);
    listButton_->setFrame({120 + shift, y, 180, kRowHeight - 8});
    listButton_->setContentHorizontalAlignment(kit::HorizontalAlignment::Left);
    listButton_->addAction(kit::TouchUpInside, [weak = std::weak_ptr(self())](kit::Control&) {
        if (auto s = weak.lock()) s->listButtonClicked();
    });
    background_->addSubview(listButton_);
    // The list row holds a button and not a text field, so y is advanced by hand here.
    y += kRowHeight;
    label("Similarity");
    field(similarity_, kit::TextField::KeyboardType::NumberPad);
    doneBar(*similarity_);
    label("Remarks");
    field(remarks_, kit::TextField::KeyboardType::Default);
    remarks_->returnKeyType = kit::TextField::ReturnKey::Done;

    httpButton_ = kit::make<kit::Button>(kit::Button::Type::System);
    httpButton_->setTitle(kit::localized("HTTP Notification"));
    httpButton_->setFrame({10 + shift, y + 10, 290, kRowHeight - 8});
    httpButton_->addAction(kit::TouchUpInside, [weak = std::weak_ptr(self())](kit::Control&) {
        if (auto s = weak.lock()) s->httpInfoClicked();
    });
    background_->addSubview(httpButton_);
    // The resting frame. keyboardWillShow computes the lifted frame from it and keyboardWillHide
    // returns to it, so it must be taken after the layout is final.
    rcNormal = background_->frame();
}

void FaceDetailViewController::viewDidLoad() {
    auto weak = std::weak_ptr(self());
    // A tap on the photos, or a scroll of them, ends typing.
    auto tap = std::make_shared<kit::TapGestureRecognizer>([weak](kit::GestureRecognizer&) {
        if (auto s = weak.lock()) s->endEditing();
    });
    // Touches still reach the delete buttons and the add tile inside the scroll view; otherwise
    // this recognizer could swallow them.
    tap->cancelsTouchesInView = false;
    scroll_->addGestureRecognizer(tap);
    scroll_->setDelegate(std::static_pointer_cast<kit::ScrollViewDelegate>(self()));

    if (pCurItem) {
        fillFields(*pCurItem);
    } else {
        // Starting values of a new person. The list value and the button title are set together
        // because form() reads curListValue and not the title.
        curListValue = "WHITE";
        listButton_->setTitle(listShownName(curListValue));
        card_->setText("0");
        similarity_->setText("50");
    }
    // No photo is asked for by name, so the strip opens on its first page.
    refreshImageView("");
    vm_log("FaceDetailViewController: person %s shown", pCurItem ? entryValue(*pCurItem, "UID").value_or("?").c_str() : "new");
    navigationItem().setRightBarButtonItem(
        kit::BarButtonItem::withTitle(kit::localized("Apply"), kit::BarButtonItem::Style::Plain, [weak](kit::BarButtonItem&) {
            if (auto s = weak.lock()) s->applyAction();
        }));
}

// Copies an entry's key and value pairs into the form. A key missing from the entry leaves its
// field as it was, and unknown keys are ignored.
void FaceDetailViewController::fillFields(const std::string& entry) {
    bool readOnly = false;
    for (const auto& [key, value] : entryPairs(entry)) {
        const std::string text(value);
        if (sameKey(key, "Username")) name_->setText(text);
        else if (sameKey(key, "Card")) card_->setText(text);
        else if (sameKey(key, "Similarity")) similarity_->setText(text);
        else if (sameKey(key, "Remarks")) remarks_->setText(decodeRemarks(value));
        else if (sameKey(key, "List")) {
            curListValue = text;
            listButton_->setTitle(listShownName(text));
        } else if (sameKey(key, "UID") && value == kReadOnlyUID) {
            // Only noted here, since the UID may come before or after the other keys; the controls
            // are switched once the loop is done.
            readOnly = true;
        }
    }
    setEditable(!readOnly);
}

void FaceDetailViewController::setEditable(bool on) {
    for (auto* f : {name_.get(), card_.get(), similarity_.get()}) f->setEnabled(on);
    listButton_->setEnabled(on);
}

void FaceDetailViewController::viewWillAppear(bool) {
    auto weak = std::weak_ptr(self());
    // Dropping the old observations first keeps a second appearance from handling each keyboard
    // event twice.
    keyboard_.clear();
    keyboard_.push_back(kit::NotificationCenter::defaultCenter().addObserver(kit::kKeyboardWillShow, [weak](const kit::Notification&) {
        if (auto s = weak.lock()) s->keyboardWillShow();
    }));
    keyboard_.push_back(kit::NotificationCenter::defaultCenter().addObserver(kit::kKeyboardWillHide, [weak](const kit::Notification&) {
        if (auto s = weak.lock()) s->keyboardWillHide();
    }));
    // Coming back from the capture screen ends the face screen's reference to it, which
    // handleAddPhoto had set.
    if (auto parent = parentViewCtrl.lock()) parent->liveFaceView.reset();
    // Both flags excuse one departure only. Left set, they would keep a temporary person when the
    // user really leaves.
    bGotoNextView = bEditList = false;
}

void FaceDetailViewController::viewWillDisappear(bool) {
    keyboard_.clear();
    // Pushing the capture screen or opening the list choice also makes this page disappear, and
    // the temporary person must survive that.
    if (bGotoNextView || bEditList || !pTempItem) return;
    // A capture's person that was never saved leaves the device again.
    if (auto parent = parentViewCtrl.lock()) parent->faceDataUpdate(discardTempCommand(*pTempItem));
    pTempItem.reset();
}

// ------------------------------------------------------------------------------ alerts

void FaceDetailViewController::showAlert(const std::string& message, const std::string& yes, const std::string& no,
                                         std::function<void()> onYes) {
    auto h = host();
    // Without a host nothing is shown and onYes does not run.
    if (!h) return;
    auto alert = std::make_shared<kit::AlertController>("", message);
    auto weak = std::weak_ptr(self());
    auto clear = [weak] {
        if (auto s = weak.lock()) {
            s->msgAlert.reset();
            s->isAlertShow = false;
        }
    };
    alert->addAction(kit::AlertAction::create(yes.empty() ? h->strOK() : yes,
                                              no.empty() ? kit::AlertAction::Style::Cancel : kit::AlertAction::Style::Default,
                                              [clear, onYes = std::move(onYes)](kit::AlertAction&) {
                                                  // The alert state is cleared before onYes runs, so a
                                                  // follow-up alert opened by onYes keeps its own
                                                  // msgAlert and isAlertShow.
                                                  clear();
                                                  if (onYes) onYes();
                                              }));
    if (!no.empty())
        alert->addAction(kit::AlertAction::create(no, kit::AlertAction::Style::Cancel, [clear](kit::AlertAction&) { clear(); }));
    msgAlert = alert;
    isAlertShow = true;
    h->presentAlert(*this, alert);
}

// ------------------------------------------------------------------------------ Apply

std::optional<std::string> FaceDetailViewController::personText() const {
    if (pCurItem) return pCurItem;
    return pTempItem;
}

// Takes the field texts as typed, unchecked and with remarks unencoded. The tile count leaves out
// the add tile, which is not in imgViewArr.
PersonForm FaceDetailViewController::form() const {
    PersonForm f;
    f.hasPerson = personText().has_value();
    f.tiles = static_cast<int>(imgViewArr.size());
    f.name = name_->text();
    f.card = card_->text();
    f.list = curListValue;
    f.similarity = similarity_->text();
    f.remarks = remarks_->text();
    return f;
}

// Validates the form, then sends an update if the person already has an entry, or a create command
// with picture files if not. A temporary person takes the update path too, and handleUpdateOK
// makes it the current one.
void FaceDetailViewController::applyAction() {
    endEditing();
    auto parent = parentViewCtrl.lock();
    if (!parent) return;
    const PersonForm f = form();
    if (const PersonField failed = checkPerson(f); failed != PersonField::None) {
        showAlert(personInvalidMessage(failed));
        return;
    }
    const std::optional<std::string> remarks = encodeRemarks(f.remarks);
    // Remarks can pass checkPerson and still fail to encode; both cases show the same message.
    if (!remarks) {
        showAlert(personInvalidMessage(PersonField::Remarks));
        return;
    }
    if (const auto text = personText()) {
        parent->faceDataUpdate(personUpdateCommand(entryValue(*text, "UID").value_or(""), f, *remarks));
        return;
    }
    // A new person: each tile's picture goes up as "tmp<n>.jpg", 640 pixels high.
    const std::string folder = parent->faceHost()->appBackupTempPath();
    // Paths are gathered locally, so a picture that fails to write ends Apply with NewImageArray
    // unchanged and no command sent.
    std::vector<std::string> paths;
    for (size_t i = 0; i < imgViewArr.size(); ++i) {
        const std::string path = (fs::path(folder) / ("tmp" + std::to_string(i + 1) + ".jpg")).string();
        if (!writeUploadPhoto(imgViewArr[i]->image(), path)) {
            vm_log_warning("FaceDetailViewController: photo %zu could not be written to %s", i + 1, path.c_str());
            showAlert(personInvalidMessage(PersonField::Photo));
            return;
        }
        paths.push_back(path);
    }
    // Must be filled before the command goes out, because the command channel fetches the files
    // through newImageArray().
    NewImageArray = std::move(paths);
    parent->faceDataUpdate(personCreateCommand(f, *remarks));
}

void FaceDetailViewController::cancelAction() {
    if (auto* nav = navigationController()) nav->popViewController(true);
}

// ------------------------------------------------------------------------------ typing

bool FaceDetailViewController::shouldChangeCharacters(kit::TextField& field, kit::TextRange range,
                                                      const std::string& replacement) {
    const std::string after = kit::textReplacing(field.text(), range, replacement);
    PersonInput input = PersonInput::Remarks;
    if (&field == name_.get()) input = PersonInput::Name;
    else if (&field == card_.get()) input = PersonInput::Card;
    else if (&field == similarity_.get()) input = PersonInput::Similarity;
    return personTypingAllowed(input, field.text(), after, replacement);
}

bool FaceDetailViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}

// keyboardWillShow uses this to decide whether the form has to move.
void FaceDetailViewController::textFieldDidBeginEditing(kit::TextField& field) { curTextField = &field; }

void FaceDetailViewController::endEditing() {
    // The page may be asked to end typing before its view exists; then there is nothing to do.
    if (isViewLoaded()) view()->endEditing(true);
}

void FaceDetailViewController::keyboardWillShow() {
    bKeyboardShow = true;
    // The lower fields move above the keyboard; the name field is high enough.
    if (!curTextField || curTextField == name_.get()) return;
    const double height = kit::Screen::main().bounds().height();
    // Shorter screens need a larger lift: 568 gives 230, 736 gives 120 and 812 gives 100.
    const double lift = height > 800 ? 100 : height > 700 ? 120 : 230;
    // Starts from the resting frame, not the present one, so repeated show events don't push the
    // form further up.
    rcWithKeyboard = rcNormal;
    rcWithKeyboard.origin.y -= lift;
    // Below a height of 800 the lifted photo strip is hidden as well; at exactly 800 it stays
    // visible with a lift of 120.
    const bool hidePhotos = height < 800;
    kit::animate(0.3, [this, hidePhotos] {
        background_->setFrame(rcWithKeyboard);
        scroll_->setHidden(hidePhotos);
        page_->setHidden(hidePhotos);
    });
}

void FaceDetailViewController::keyboardWillHide() {
    bKeyboardShow = false;
    kit::animate(0.3, [this] {
        background_->setFrame(rcNormal);
        scroll_->setHidden(false);
        page_->setHidden(false);
    });
}

// ------------------------------------------------------------------------------ tiles

std::shared_ptr<FaceImageView> FaceDetailViewController::makeTile(int page, int tag) {
    const double pageWidth = scroll_->bounds().width();
    auto tile = kit::make<FaceImageView>();
    tile->setFrame({page * pageWidth + (pageWidth - fImageWidth) / 2, 15, fImageWidth, fImageHeight});
    tile->setTag(tag);
    tile->setBorder(0.7, kit::Color::gray(0.5));
    tile->setContentMode(kit::ContentMode::ScaleAspectFit);
    tile->parentViewCtrl = self();
    scroll_->addSubview(tile);
    return tile;
}

// Rebuilds the whole strip from the current entry or the local pictures, then shows the page of
// the photo called `name`, or the first page if no photo matches. Tile pointers taken earlier no
// longer belong to the strip afterwards.
void FaceDetailViewController::refreshImageView(const std::string& name) {
    if (!isViewLoaded()) return;
    for (auto& tile : imgViewArr) {
        // The delete button is a sibling of its tile in the scroll view, so removing the tile
        // alone would leave the button behind.
        if (tile->delButton) tile->delButton->removeFromSuperview();
        tile->removeFromSuperview();
    }
    imgViewArr.clear();
    // The add tile is only taken out of the strip; showAddImageView reuses the same object.
    if (addImageView) addImageView->removeFromSuperview();

    auto parent = parentViewCtrl.lock();
    const int maxPhoto = parent ? parent->maxPhoto() : 3;
    const std::optional<std::string> text = personText();
    std::vector<std::string> names;
    int current = 0;
    if (text) {
        names = personPhotoNames(*text);
        for (size_t i = 0; i < names.size(); ++i) {
            auto tile = makeTile(static_cast<int>(i), static_cast<int>(i) + 1);
            tile->fileName = names[i];
            // A tile gets its picture only if the photo's file already exists locally. Otherwise
            // it stays blank until a later refresh finds the file.
            if (parent)
                if (const std::string path = parent->facePhotoPath(names[i]); !path.empty() && fs::exists(path))
                    tile->setImage(kit::Image::load(path));
            if (names[i] == name) current = static_cast<int>(i);
            imgViewArr.push_back(tile);
            if (static_cast<int>(i) >= maxPhoto) break;
        }
    } else {
        // Tiles follow the order of localPhotos_; deletePhotoClicked relies on equal indexes in
        // both vectors.
        for (size_t i = 0; i < localPhotos_.size(); ++i) {
            auto tile = makeTile(static_cast<int>(i), static_cast<int>(i) + 1);
            tile->setImage(localPhotos_[i]);
            imgViewArr.push_back(tile);
        }
    }
    // A single photo gets no delete button, so the last one can't be removed from this page.
    if (imgViewArr.size() > 1) {
        for (auto& tile : imgViewArr) {
            auto button = kit::make<kit::Button>();
            const kit::Rect f = tile->frame();
            // Lower right corner of the tile, in scroll coordinates. A tile whose right and bottom
            // edges are at 235.75 and 217 gets its button at 199.75, 181.
            button->setFrame({f.maxX() - kDeleteButtonSize, f.maxY() - kDeleteButtonSize, kDeleteButtonSize, kDeleteButtonSize});
            button->setImage(kit::Image::named("face_delete"));
            button->setTag(tile->tag() + 100);
            button->addAction(kit::TouchUpInside,
                              [weak = std::weak_ptr(self()), weakTile = std::weak_ptr(tile)](kit::Control&) {
                                  auto s = weak.lock();
                                  auto t = weakTile.lock();
                                  if (s && t) s->deletePhotoClicked(t);
                              });
            scroll_->addSubview(button);
            tile->delButton = button;
        }
    }
    const int tiles = static_cast<int>(imgViewArr.size());
    // A current person gets the add tile while below the photo limit, unless it is the read-only
    // one. A new person gets it only with no picture yet, and a temporary person never does.
    bool showAdd = false;
    if (pCurItem) {
        showAdd = entryValue(*pCurItem, "UID").value_or("") != kReadOnlyUID && tiles < maxPhoto;
    } else if (!pTempItem) {
        showAdd = tiles == 0;
    }
    if (showAdd) showAddImageView(tiles, names);
    // The add tile takes the page after the last photo: two photos with a limit of three make
    // three pages, with the add tile at index 2.
    layoutPages(tiles + (showAdd ? 1 : 0), current);
}

void FaceDetailViewController::showAddImageView(int page, const std::vector<std::string>& names) {
    auto parent = parentViewCtrl.lock();
    const double pageWidth = scroll_->bounds().width();
    // The tile, its plus sign and its tap handler are made once. Adding them on each refresh would
    // stack up handlers, and one tap would open several capture screens.
    if (!addImageView) {
        addImageView = kit::make<FaceImageView>();
        addImageView->addImageFlag = true;
        addImageView->parentViewCtrl = self();
        addImageView->setUserInteractionEnabled(true);
        addImageView->setContentMode(kit::ContentMode::ScaleAspectFit);
        auto plus = kit::make<kit::ImageView>(kit::Image::named("plus-48"));
        plus->setFrame({(fImageWidth - 48) / 2, (fImageHeight - 48) / 2, 48, 48});
        addImageView->addSubview(plus);
        addImageView->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>(
            [weak = std::weak_ptr(self())](kit::GestureRecognizer&) {
                if (auto s = weak.lock()) s->handleAddPhoto();
            }));
    }
    // Position and background picture are renewed each time, since both depend on the photos
    // present.
    addImageView->setFrame({page * pageWidth + (pageWidth - fImageWidth) / 2, 20, fImageWidth, fImageHeight});
    addImageView->setImage(kit::Image::named(addTileImageName(names, parent ? parent->maxPhoto() : 3)));
    scroll_->addSubview(addImageView);
}

void FaceDetailViewController::layoutPages(int pages, int current) {
    const double pageWidth = scroll_->bounds().width();
    page_->setNumberOfPages(pages);
    page_->setCurrentPage(current);
    // The content is as high as the view, so it scrolls sideways only. Three pages of 320 give a
    // width of 960, and page 1 sits at offset 320.
    scroll_->setContentSize({pages * pageWidth, scroll_->bounds().height()});
    scroll_->setContentOffset({current * pageWidth, 0});
}

void FaceDetailViewController::scrollViewWillBeginDragging(kit::ScrollView&) { endEditing(); }

void FaceDetailViewController::scrollViewDidEndDecelerating(kit::ScrollView& scrollView) {
    const double pageWidth = scrollView.bounds().width();
    // Guards the division below. The cast then cuts off the fraction, so an offset of 640 with
    // pages of 320 gives page 2.
    if (pageWidth <= 0) return;
    page_->setCurrentPage(std::min(kMaxPage, static_cast<int>(scrollView.contentOffset().x / pageWidth)));
}

void FaceDetailViewController::addLocalPhoto(const kit::Image& image) {
    // A person with an entry gets photos through the device, so a local picture is accepted only
    // for a new person.
    if (image.isNull() || personText()) return;
    localPhotos_.push_back(image);
    refreshImageView("");
}

// ------------------------------------------------------------------------------ photos

void FaceDetailViewController::deletePhotoClicked(const std::shared_ptr<FaceImageView>& tile) {
    delImageView = tile;
    auto ask = [weak = std::weak_ptr(self())] {
        auto s = weak.lock();
        if (!s) return;
        s->showAlert(kit::localized("Delete this item?"), kit::localized("Yes"), kit::localized("No"), [weak] {
            auto s = weak.lock();
            // The tile is looked up again when Yes is pressed, as a refresh may have replaced it
            // while the question was open; then nothing is deleted.
            auto tile = s ? s->delImageView.lock() : nullptr;
            if (!tile) return;
            auto parent = s->parentViewCtrl.lock();
            if (!s->personText() || !parent) {
                // A photo held only here goes at once.
                const auto at = std::find(s->imgViewArr.begin(), s->imgViewArr.end(), tile);
                if (at != s->imgViewArr.end() && !s->personText())
                    s->localPhotos_.erase(s->localPhotos_.begin() + (at - s->imgViewArr.begin()));
                s->refreshImageView("");
                return;
            }
            parent->faceDataUpdate("3&" + tile->fileName);
        });
    };
    // With the keyboard up the question waits until it has gone.
    if (bKeyboardShow) {
        endEditing();
        kit::RunLoop::main().postDelayed(std::chrono::milliseconds(600), ask);
    } else {
        ask();
    }
}

void FaceDetailViewController::handleDelPhotoOK() {
    auto tile = delImageView.lock();
    auto parent = parentViewCtrl.lock();
    if (!tile) return;
    // A reference, so the shortened entry is stored back in whichever person it came from. The
    // address test below tells which one, because only the current person is written back to the
    // list.
    std::optional<std::string>& holder = pCurItem ? pCurItem : pTempItem;
    // Names are compared without regard to case. An entry that doesn't contain the name is left
    // alone.
    if (holder && upper(*holder).find(upper(tile->fileName)) != std::string::npos) {
        holder = removePhotoName(*holder, tile->fileName);
        if (&holder == &pCurItem) writeBackToList(*holder);
    }
    if (parent) {
        std::error_code ec;
        // The error code overload keeps a failed removal, such as one of a locked file, from
        // throwing; the outcome is ignored.
        if (const std::string path = parent->facePhotoPath(tile->fileName); !path.empty()) fs::remove(path, ec);
        parent->reloadTableForImage();
    }
    delImageView.reset();
    // Runs last, when the entry no longer names the photo; an earlier refresh would build its tile
    // again.
    refreshImageView("");
}

void FaceDetailViewController::handleAddPhoto() {
    endEditing();
    auto parent = parentViewCtrl.lock();
    auto* nav = navigationController();
    if (!parent || !nav) return;
    // Set before the push so viewWillDisappear keeps the temporary person, and after the checks
    // above so it isn't left set when no screen opens.
    bGotoNextView = true;
    auto capture = kit::make<FaceLiveViewController>();
    capture->parentView = self();
    capture->pparentView = parent->parentView;
    capture->bNewMode = !pCurItem.has_value();
    parent->liveFaceView = capture;
    nav->pushViewController(capture, true);
}

void FaceDetailViewController::addTempLiveFace() {
    auto parent = parentViewCtrl.lock();
    if (!parent) return;
    PersonForm f = form();
    // Remarks longer than 128 characters are sent as empty here, and no message is shown. Unlike
    // applyAction, this does not run checkPerson.
    parent->faceDataUpdate(tempCaptureCommand(f, encodeRemarks(characterCount(f.remarks) <= 128 ? f.remarks : "").value()));
}

void FaceDetailViewController::addLiveFace() {
    auto parent = parentViewCtrl.lock();
    if (!parent || !pCurItem) return;
    // The UID tells the device whose photo this is: UID 12 sends "7&12".
    parent->faceDataUpdate("7&" + entryValue(*pCurItem, "UID").value_or(""));
}

void FaceDetailViewController::quitLiveFace() {
    if (auto parent = parentViewCtrl.lock()) parent->faceDataUpdate("8");
}

// ------------------------------------------------------------------------------ list, HTTP

void FaceDetailViewController::listButtonClicked() {
    endEditing();
    auto parent = parentViewCtrl.lock();
    if (!parent) return;
    // Raised before the host opens the choice, since that can make this page disappear at once. It
    // is taken back if the host opens nothing, so a later departure still discards a temporary
    // person.
    bEditList = true;
    if (!parent->faceHost()->openPersonListChoice(*parent, self())) bEditList = false;
}

void FaceDetailViewController::setCurrentList(const std::string& value) {
    // Values differing only in case count as equal, and the stored spelling is kept.
    if (upper(value) == upper(curListValue)) return;
    curListValue = value;
    if (listButton_) listButton_->setTitle(listShownName(value));
}

void FaceDetailViewController::httpInfoClicked() {
    auto parent = parentViewCtrl.lock();
    if (!parent) return;
    // The page opens directly only once the configuration flag is 1; otherwise command 20 is sent
    // instead.
    if (parent->frConfig.bGetHttp == 1) parent->faceHost()->openPersonHttpPage(*parent);
    else parent->applyWithCmdString("20");
}

// ------------------------------------------------------------------------------ the channel's answers

void FaceDetailViewController::writeBackToList(const std::string& entry) {
    auto parent = parentViewCtrl.lock();
    if (!parent) return;
    const std::string uid = entryValue(entry, "UID").value_or("");
    for (auto* node = parent->pList; node; node = node->pNext)
        if (node->pText && entryValue(node->pText, "UID") == uid) {
            // The node owns its text as a heap string, so it is exchanged through the helper and
            // not by assigning the pointer.
            device::replaceHeapText(node->pText, entry);
            break;
        }
}

void FaceDetailViewController::setCurrentPersonText(const std::string& entry) {
    pCurItem = entry;
    writeBackToList(entry);
}

// Changes the person without touching the face screen's list, unlike setCurrentPersonText. Local
// pictures are dropped because the person now has an entry and its photos come from there.
void FaceDetailViewController::setPCurItem(const std::string& entry) {
    pCurItem = entry;
    localPhotos_.clear();
}

// Forgets the paths only; the files stay on disk.
void FaceDetailViewController::clearNewImageArray() { NewImageArray.clear(); }

// Applies a confirmed update command to the stored entry. Returns true only when a temporary
// person has just become the current one; an ordinary update, a command that can't be applied and
// a missing person all give false.
bool FaceDetailViewController::handleUpdateOK(const std::string& command) {
    const std::optional<std::string> text = personText();
    if (!text) return false;
    const std::optional<std::string> updated = applyPersonUpdate(*text, command);
    if (!updated) return false;
    auto parent = parentViewCtrl.lock();
    if (!pTempItem) {
        pCurItem = *updated;
        writeBackToList(*updated);
        if (parent) parent->redrawTable();
        return false;
    }
    // The capture's person is saved: it is the current person now, and in the list next time.
    pCurItem = *updated;
    // Without this, viewWillDisappear would discard the person that was just saved.
    pTempItem.reset();
    if (parent) parent->bNeedReloadList = true;
    refreshImageView("");
    return true;
}

}  // namespace analytics
