// The program's named pictures. Where a screen names a picture, a file of that name under
// resources/images wins; otherwise the picture is drawn here as a simple icon: plain shapes in
// one colour, made for this program (no artwork of any other is copied). Most are drawn black
// and used as templates, tinted by the control that shows them.
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "compat/Log.h"
#include "kit/Canvas.h"
#include "kit/Image.h"
#include "kit/Localized.h"
#include "kit/Screen.h"
#include "kit/detail/ImageData.h"

namespace kit {

namespace {

// Each value picks one case of the switch in drawIcon, and several values share a case, such as
// Menu with List or Edit with Compose. A new value needs a case there: the switch has no default,
// so without one the picture comes out with nothing drawn on it. Numbered is the exception, as
// Image::named hands it to numberedPicture before drawIcon is reached.
enum class Glyph {
    Chevron, Arrow, Plus, Minus, Cross, Check, Dot, Ring, Menu, Magnifier, Speaker, Camera, Trash, Refresh, Info,
    Gear, Cloud, Folder, Play, Pause, Stop, Export, Import, Picture, Clock, Calendar, Person, Grid, Warning,
    VideoOff, Fullscreen, Ratio, Rotate, Bell, List, Edit, Compose, Reply, Share, Bookmark, Film, Photo,
    SpeakerAnim, ZoomAnim, SnapAnim, CmdAnim, Record, Numbered, Transparent, CheckBox, Filter, Search,
    Seconds,
    // the live screen's feature bar
    Badge, Focus, Target, Face, Star, Bulb, House, FocusZone, FourArrows, Layers, Palette, Lens, Sliders,
    Relay, Door, Lock, Siren, Line,
    // the live screen's playback transport bar
    DoubleArrow,
    // a plate of the colour (backgrounds, the timeline's needle and handles)
    Fill
};

// One row of the picture tables, and all that drawIcon needs to draw it. The tables fill it by
// position, so the fields must keep their order. Left-out fields take the defaults: {Glyph::Plus,
// 22} means param 0, black and no text.
struct Icon {
    Glyph glyph;
    // The value serves both as the side of the canvas and as the unit drawIcon scales its shapes
    // by. The Numbered entries put 0 here, because numberedPicture has a fixed size of its own and
    // doesn't read it.
    double size;     // points, square
    // The meaning depends on the glyph: an index for angleOf with Chevron, Arrow and DoubleArrow,
    // the count of sound waves with Speaker (negative for a cross), the sign inside a Magnifier
    // lens, columns and rows packed together with Grid. Many glyphs don't read it at all.
    int param = 0;   // direction, level, frame or number
    Color color = Color::black();
    // The pointer is borrowed, not owned. In the tables it points at string literals, which live
    // as long as the program; channelIcon points it at a string of its caller, which must then
    // stay alive and unchanged until the icon is drawn.
    const char* text = nullptr;  // a badge's letters
};

constexpr double pi = M_PI;

// Directions: 0 left, 1 up, 2 right, 3 down, 4 left-up, 5 right-up, 6 left-down, 7 right-down.
double angleOf(int dir) {
    // Angles are in radians on a canvas whose y grows downwards, so a negative angle turns towards
    // the top: up is -pi / 2 and right-up is -pi / 4. The order of the entries is the direction
    // number used throughout the tables.
    static const double a[] = {pi, -pi / 2, 0, pi / 2, -3 * pi / 4, -pi / 4, 3 * pi / 4, pi / 4};
    // The mask keeps the index inside the eight entries whatever number comes in: 8 wraps round to
    // 0 (left), and -1 becomes 7 (right-down).
    return a[dir & 7];
}

// Pictures looked up by their whole name, before barTable is tried. An extension is part of the
// name: "audio_on" is a 30-point grey speaker here, while "audio_on.png" is an 88-point white one.
// A key written twice would silently leave only one of its entries, so check for the name before
// adding a row.
const std::map<std::string, Icon, std::less<>>& table() {
    // Built on the first call and then only read, so the reference and the pointers taken into it
    // stay valid, and threads can look names up without a lock. The std::less<> comparator lets
    // find take a string_view without building a string first.
    static const std::map<std::string, Icon, std::less<>> t = {
        // kit's own controls
        {"kit_back", {Glyph::Chevron, 22, 0}},
        {"kit_info", {Glyph::Info, 22}},
        {"kit_add", {Glyph::Plus, 22}},
        {"kit_close", {Glyph::Cross, 22}},
        {"kit_check", {Glyph::Check, 16}},
        {"kit_disclosure", {Glyph::Chevron, 14, 2}},
        {"kit_delete_control", {Glyph::Minus, 22, 0, Color::systemRed()}},
        {"kit_insert_control", {Glyph::Plus, 22, 0, Color::systemGreen()}},
        {"kit_reorder", {Glyph::Menu, 22, 0, Color::gray(0.6)}},
        {"kit_compose", {Glyph::Compose, 24}},
        {"kit_reply", {Glyph::Reply, 24}},
        {"kit_action", {Glyph::Share, 24}},
        {"kit_organize", {Glyph::Folder, 24}},
        {"kit_bookmarks", {Glyph::Bookmark, 24}},
        {"kit_search", {Glyph::Search, 24}},
        {"kit_refresh", {Glyph::Refresh, 24}},
        {"kit_stop", {Glyph::Cross, 24}},
        {"kit_camera", {Glyph::Camera, 24}},
        {"kit_trash", {Glyph::Trash, 24}},
        {"kit_play", {Glyph::Play, 24}},
        {"kit_pause", {Glyph::Pause, 24}},
        {"kit_rewind", {Glyph::Arrow, 24, 0}},
        {"kit_fastforward", {Glyph::Arrow, 24, 2}},
        // navigation and bars
        {"menu", {Glyph::Menu, 30}},
        {"yeq_sidebar", {Glyph::Menu, 30}},
        {"yeq_goback", {Glyph::Chevron, 30, 0}},
        {"thornbay_add", {Glyph::Plus, 30}},
        {"addto_v7", {Glyph::Plus, 30}},
        {"reload", {Glyph::Refresh, 30}},
        {"ad_trashbox", {Glyph::Trash, 30}},
        {"yeq_export_check", {Glyph::CheckBox, 30, 1}},
        {"yeq_export_uncheck", {Glyph::CheckBox, 30, 0}},
        {"yeq_export_cancel", {Glyph::Cross, 30}},
        {"yeq_export_export", {Glyph::Export, 30}},
        {"yeq_addr_add", {Glyph::Plus, 30}},
        {"yeq_addr_edit", {Glyph::Edit, 30}},
        {"yeq_addr_edit_s", {Glyph::Edit, 30, 0, Color::systemBlue()}},
        {"yeq_addr_playback", {Glyph::Film, 30}},
        {"yeq_addr_playback_s", {Glyph::Film, 30, 0, Color::systemBlue()}},
        {"yeq_addr_push_status", {Glyph::Bell, 30}},
        {"yeq_addr_push_status_s", {Glyph::Bell, 30, 0, Color::systemBlue()}},
        {"yeq_addr_push_log", {Glyph::List, 30}},
        {"yeq_leftbar_info", {Glyph::Info, 30}},
        {"yeq_leftbar_setting", {Glyph::Gear, 30}},
        {"yeq_leftbar_cloud", {Glyph::Cloud, 30}},
        {"cloud_search", {Glyph::Cloud, 20, 0, Color::systemBlue()}},
        {"yeq_leftbar_export", {Glyph::Export, 30}},
        {"yeq_leftbar_import", {Glyph::Import, 30}},
        {"yeq_leftbar_media", {Glyph::Photo, 30}},
        {"yeq_pb_select_ch", {Glyph::Grid, 30}},
        {"yeq_pb_select_timer", {Glyph::Clock, 30}},
        {"yeq_pb_time_search", {Glyph::Calendar, 30}},
        // live view
        {"audioOut", {Glyph::Speaker, 30, 3}},
        {"audioOut0", {Glyph::Speaker, 30, 0}},
        {"audioOut1", {Glyph::Speaker, 30, 1}},
        {"audioOut2", {Glyph::Speaker, 30, 2}},
        {"audioOut3", {Glyph::Speaker, 30, 3}},
        {"pad_audio_on", {Glyph::Speaker, 30, 3}},
        {"pad_audio_off", {Glyph::Speaker, 30, -1}},
        {"hotpoint", {Glyph::Dot, 30, 0, Color::rgb255(255, 160, 0)}},
        {"zoom_in", {Glyph::Magnifier, 30, 1}},
        {"zoom_out", {Glyph::Magnifier, 30, -1}},
        {"left", {Glyph::Arrow, 30, 0}},
        {"up", {Glyph::Arrow, 30, 1}},
        {"right", {Glyph::Arrow, 30, 2}},
        {"down", {Glyph::Arrow, 30, 3}},
        {"leftup", {Glyph::Arrow, 30, 4}},
        {"rightup", {Glyph::Arrow, 30, 5}},
        {"leftdown", {Glyph::Arrow, 30, 6}},
        {"rightdown", {Glyph::Arrow, 30, 7}},
        {"zoomAnimation1", {Glyph::ZoomAnim, 30, 1}},
        {"zoomAnimation2", {Glyph::ZoomAnim, 30, 2}},
        {"zoomAnimation3", {Glyph::ZoomAnim, 30, 3}},
        {"snapAnimation1", {Glyph::SnapAnim, 30, 1}},
        {"snapAnimation2", {Glyph::SnapAnim, 30, 2}},
        {"cmdAnimation1", {Glyph::CmdAnim, 30, 1}},
        {"cmdAnimation2", {Glyph::CmdAnim, 30, 2}},
        {"cmdAnimation3", {Glyph::CmdAnim, 30, 3}},
        {"live_record", {Glyph::Record, 30, 0, Color::white()}},
        {"live_record_r", {Glyph::Record, 30, 1, Color::systemRed()}},
        {"rec", {Glyph::Dot, 16, 0, Color::systemRed()}},
        {"ic_add_nvr_ch", {Glyph::Plus, 30}},
        // the live screen's drop menu and LED panel
        {"audio_on", {Glyph::Speaker, 30, 2, Color::gray(0.35)}},
        {"audio_on_b", {Glyph::Speaker, 30, 2, Color::rgb255(0, 189, 168)}},
        // the audio panel in landscape, and the tablet's listen switch when on
        {"audio_on_w", {Glyph::Speaker, 30, 2, Color::white()}},
        {"audio_on_w2", {Glyph::Speaker, 30, 2, Color::rgb255(0, 189, 168)}},
        {"speaker", {Glyph::Person, 30, 0, Color::gray(0.35)}},
        {"speaker_b", {Glyph::Person, 30, 0, Color::rgb255(0, 189, 168)}},
        {"live_playback", {Glyph::Play, 30}},
        {"live_ivs", {Glyph::Person, 30}},
        {"live_lpr", {Glyph::List, 30}},
        {"live_info", {Glyph::Info, 30}},
        {"live_setting", {Glyph::Gear, 30}},
        {"live_scenario", {Glyph::Edit, 30}},
        {"live_face", {Glyph::Camera, 30}},
        {"led_off", {Glyph::Ring, 24, 0, Color::gray(0.6)}},
        {"led_on", {Glyph::Dot, 24, 0, Color::rgb255(255, 190, 0)}},
        {"shutter_min", {Glyph::Clock, 24, 0, Color::gray(0.6)}},
        {"shutter_max", {Glyph::Clock, 24, 0, Color::gray(0.2)}},
        {"IR_off", {Glyph::Ring, 30, 0, Color::gray(0.6)}},
        {"IR_Normal", {Glyph::Dot, 30, 0, Color::rgb255(200, 40, 40)}},
        {"IR_Enhence", {Glyph::Warning, 30, 0, Color::rgb255(200, 40, 40)}},
        {"alarmout-03s", {Glyph::Seconds, 28, 3, Color::gray(0.55)}},
        {"alarmout-05s", {Glyph::Seconds, 28, 5, Color::gray(0.55)}},
        {"alarmout-10s", {Glyph::Seconds, 28, 10, Color::gray(0.55)}},
        {"alarmout-20s", {Glyph::Seconds, 28, 20, Color::gray(0.55)}},
        {"alarmout-30s", {Glyph::Seconds, 28, 30, Color::gray(0.55)}},
        {"alarmout-00s", {Glyph::Seconds, 28, 0, Color::gray(0.55)}},
        {"alarmout-03s-p", {Glyph::Seconds, 28, 3, Color::rgb255(0, 143, 168)}},
        {"alarmout-05s-p", {Glyph::Seconds, 28, 5, Color::rgb255(0, 143, 168)}},
        {"alarmout-10s-p", {Glyph::Seconds, 28, 10, Color::rgb255(0, 143, 168)}},
        {"alarmout-20s-p", {Glyph::Seconds, 28, 20, Color::rgb255(0, 143, 168)}},
        {"alarmout-30s-p", {Glyph::Seconds, 28, 30, Color::rgb255(0, 143, 168)}},
        {"alarmout-00s-p", {Glyph::Seconds, 28, 0, Color::rgb255(0, 143, 168)}},
        {"ic_del_nvr_ch", {Glyph::Minus, 30}},
        {"pad_delete", {Glyph::Trash, 30}},
        {"pad_playback_reload", {Glyph::Refresh, 30}},
        {"pad_close2", {Glyph::Cross, 30}},
        {"pad_close", {Glyph::Cross, 30}},
        // the people-counting toolbar (previous, next) and its tablet chart switch
        {"up_w", {Glyph::Chevron, 24, 0, Color::white()}},
        {"down_w", {Glyph::Chevron, 24, 2, Color::white()}},
        {"pad_ivs_chart", {Glyph::Grid, 30}},
        {"pad_ivs_chart2", {Glyph::Grid, 30}},
        {"pad_ivs_list", {Glyph::List, 30}},
        {"video_fail", {Glyph::Warning, 48}},
        {"video_loss", {Glyph::VideoOff, 48, 0, Color::gray(0.8)}},
        {"video_cover", {Glyph::VideoOff, 48, 1, Color::gray(0.8)}},
        {"video_over", {Glyph::VideoOff, 48, 2, Color::gray(0.8)}},
        {"landscape_switch", {Glyph::Rotate, 30}},
        {"scale_full", {Glyph::Fullscreen, 30}},
        {"scale_ratio", {Glyph::Ratio, 30}},
        // the live bottom bar (white on black; "_g" the selected look)
        {"live_snapshot", {Glyph::Camera, 30, 0, Color::white()}},
        {"live_record_g", {Glyph::Record, 30, 1, Color::systemGreen()}},
        {"live_cut", {Glyph::Grid, 30, 0, Color::white()}},
        {"live_cut_g", {Glyph::Grid, 30, 0, Color::systemGreen()}},
        {"live_ch", {Glyph::List, 30, 0, Color::white()}},
        {"live_ch_g", {Glyph::List, 30, 0, Color::systemGreen()}},
        {"live_mic", {Glyph::Speaker, 30, 1, Color::white()}},
        {"live_mic_g", {Glyph::Speaker, 30, 1, Color::systemGreen()}},
        {"live_audio", {Glyph::Speaker, 30, 3, Color::white()}},
        {"live_audio_g", {Glyph::Speaker, 30, 3, Color::systemGreen()}},
        {"live_audio2", {Glyph::Speaker, 30, 2, Color::white()}},
        {"live_audio2_g", {Glyph::Speaker, 30, 2, Color::systemGreen()}},
        {"live_ptz", {Glyph::Arrow, 30, 1, Color::white()}},
        {"live_ptz_g", {Glyph::Arrow, 30, 1, Color::systemGreen()}},
        {"live_playback_g", {Glyph::Play, 30, 0, Color::systemGreen()}},
        {"live_hide", {Glyph::Chevron, 22, 0, Color::white()}},
        {"ptz_full", {Glyph::Fullscreen, 30, 0, Color::white()}},
        {"ptz_scale", {Glyph::Ratio, 30, 0, Color::white()}},
        // the tablet live bar (white on grey; "_g", "_b", "_r" and "_on" the selected look)
        {"pad_bottom_switch", {Glyph::Chevron, 30, 0, Color::white()}},
        {"pad_bottom_switch1", {Glyph::Chevron, 30, 2, Color::white()}},
        {"pad_back", {Glyph::Arrow, 30, 0, Color::white()}},
        {"pad_bottom_trashcan_off", {Glyph::Trash, 30, 0, Color::white()}},
        {"pad_bottom_trashcan_on", {Glyph::Trash, 30, 0, Color::systemRed()}},
        {"live_audio_off", {Glyph::Speaker, 30, -1, Color::white()}},
        {"live_playback_w", {Glyph::Play, 30, 0, Color::white()}},
        {"live_snapshot_r", {Glyph::Camera, 30, 0, Color::systemRed()}},
        {"live_setting_w", {Glyph::Gear, 30, 0, Color::white()}},
        {"live_setting_g", {Glyph::Gear, 30, 0, Color::systemGreen()}},
        {"live_info_w", {Glyph::Info, 30, 0, Color::white()}},
        {"live_info_g", {Glyph::Info, 30, 0, Color::systemGreen()}},
        {"speaker_w", {Glyph::Person, 30, 0, Color::white()}},
        {"live_ivs_w", {Glyph::Person, 30, 0, Color::white()}},
        {"live_ivs_g", {Glyph::Person, 30, 0, Color::systemGreen()}},
        {"live_scenario_w", {Glyph::Edit, 30, 0, Color::white()}},
        {"live_scenario_g", {Glyph::Edit, 30, 0, Color::systemGreen()}},
        // the split panel's layouts (template pictures, tinted by the panel)
        {"2ch", {Glyph::Grid, 30, 21}},
        {"2ch2", {Glyph::Grid, 30, 12}},
        {"4ch", {Glyph::Grid, 30, 22}},
        {"6ch", {Glyph::Grid, 30, 32}},
        {"6ch2", {Glyph::Grid, 30, 23}},
        {"9ch", {Glyph::Grid, 30, 33}},
        {"12ch", {Glyph::Grid, 30, 43}},
        {"12ch2", {Glyph::Grid, 30, 34}},
        {"16ch", {Glyph::Grid, 30, 44}},
        {"full_sequence", {Glyph::Refresh, 30}},
        // the channel panel's button for the recorder's own talk output
        {"mic_dvr", {Glyph::Badge, 30, 0, Color::black(), "DVR"}},
        // lists and settings
        {"addr_add", {Glyph::Plus, 30}},
        // the scenario receiver list
        {"emailaddr", {Glyph::Compose, 30}},
        {"trash", {Glyph::Trash, 30}},
        // the face and plate screen
        {"face_config", {Glyph::Gear, 30}},
        {"lpr_config", {Glyph::Gear, 30}},
        {"face_log", {Glyph::List, 30}},
        {"addr_refresh", {Glyph::Refresh, 30}},
        {"face_ic_face.png", {Glyph::Face, 24}},
        {"face_ic_card.png", {Glyph::Badge, 24, 0, Color::black(), "ID"}},
        // the person editor: a photo's delete button, the add tile and its pose hints
        {"face_delete", {Glyph::Cross, 36, 0, Color{0.878, 0, 0, 1}}},
        {"plus-48", {Glyph::Plus, 48, 0, Color::gray(0.5)}},
        {"face_front", {Glyph::Face, 120, 0, Color::gray(0.8)}},
        {"face_down", {Glyph::Arrow, 120, 3, Color::gray(0.8)}},
        {"face_left", {Glyph::Arrow, 120, 0, Color::gray(0.8)}},
        {"face_right", {Glyph::Arrow, 120, 2, Color::gray(0.8)}},
        {"edit_add", {Glyph::Plus, 30}},
        {"leftbar_info", {Glyph::Info, 30}},
        {"type_group", {Glyph::Folder, 30}},
        {"pushvideo_on", {Glyph::Bell, 30, 0, Color::systemBlue()}},
        // the home screen's device list and its switches
        {"pushvideo_off", {Glyph::Bell, 30, 0, Color::gray(0.6)}},
        {"pushstatus_on", {Glyph::Info, 30, 0, Color::systemBlue()}},
        {"pushstatus_off", {Glyph::Info, 30, 0, Color::gray(0.6)}},
        {"led_manual", {Glyph::Dot, 30, 0, Color::systemBlue()}},
        {"led_auto", {Glyph::Ring, 30, 0, Color::gray(0.6)}},
        {"type_unknown", {Glyph::Camera, 34}},
        {"type_group_multi", {Glyph::Grid, 30}},
        {"addr_select_off", {Glyph::CheckBox, 30, 0}},
        {"addr_select_on", {Glyph::CheckBox, 30, 1, Color::systemBlue()}},
        {"addr_playback", {Glyph::Play, 30}},
        {"refresh_64", {Glyph::Refresh, 14}},
        {"circle_fw", {Glyph::Dot, 8, 0, Color::systemRed()}},
        {"addr_title_x", {Glyph::Cross, 20}},
        // the home screen's tool bars and side bar
        {"leftbar_setting", {Glyph::Gear, 30}},
        {"leftbar_cloud", {Glyph::Cloud, 30}},
        {"leftbar_export", {Glyph::Export, 30}},
        {"leftbar_media", {Glyph::Photo, 30}},
        {"leftbar_import", {Glyph::Import, 30}},
        {"leftbar_icloud", {Glyph::Cloud, 30}},
        // the cloud list's bar and rows
        {"icloud_add", {Glyph::Plus, 30, 0, Color::white()}},
        {"icloud_trash_off", {Glyph::Trash, 30, 0, Color::white()}},
        {"icloud_trash_on", {Glyph::Trash, 30, 0, Color::systemRed()}},
        {"icloud_sync", {Glyph::Import, 30, 0, Color::white()}},
        {"edit_remove", {Glyph::Minus, 30}},
        {"addr_edit", {Glyph::Edit, 30}},
        {"addr_edit2", {Glyph::Edit, 30}},
        {"addr_play", {Glyph::Film, 30}},
        {"addr_play2", {Glyph::Film, 30}},
        // the scenario lists' Delete button, off and in edit mode
        {"trash2", {Glyph::Trash, 30, 0, Color::systemRed()}},
        // the calendar screen's Calendar/List switch, on the coloured bar
        {"addr_play2_w", {Glyph::Calendar, 30, 0, Color::white()}},
        {"addr_log_remote_w", {Glyph::List, 30, 0, Color::white()}},
        // the event search time's All/Group title, tinted white on the bar
        {"time_filter", {Glyph::Clock, 24}},
        {"event_filter", {Glyph::Filter, 24}},
        // the device event list: its kind buttons (templates on the black toolbar), the
        // options and channel buttons, and the row picture of an unknown analytics event
        {"all_w", {Glyph::List, 24, 0, Color::white()}},
        {"er_w", {Glyph::Bell, 24, 0, Color::white()}},
        {"mr_w", {Glyph::Record, 24, 0, Color::white()}},
        {"mt_w", {Glyph::FourArrows, 24, 0, Color::white()}},
        {"event_option", {Glyph::Clock, 30}},
        {"event_channel", {Glyph::Grid, 30}},
        {"event_unknown", {Glyph::Warning, 30}},
        {"addr_pushstatus", {Glyph::Bell, 30}},
        {"addr_pushstatus2", {Glyph::Bell, 30}},
        {"addr_pushlog", {Glyph::List, 30}},
        {"addr_cancel", {Glyph::Cross, 30}},
        {"addr_export", {Glyph::Export, 30}},
        {"addr_select_on_2", {Glyph::CheckBox, 30, 1}},
        {"addr_sidebar", {Glyph::Menu, 24}},
        {"addr_search", {Glyph::Search, 24}},
        {"arrow_v7", {Glyph::Chevron, 22, 0}},
        {"arrow_v7_w", {Glyph::Chevron, 22, 0, Color::white()}},  // on a coloured bar
        {"media_play", {Glyph::Play, 30}},
        {"movieMark", {Glyph::Film, 20}},
        {"preview_fail", {Glyph::Warning, 48}},
        {"transparent.png", {Glyph::Transparent, 1}},
        // the playback screens' pictures (white on their dark strips and tool bars)
        {"pb_audio_off", {Glyph::Speaker, 30, 0, Color::white()}},
        {"pb_audio_on", {Glyph::Speaker, 30, 2, Color::white()}},
        {"pb_hq", {Glyph::Badge, 30, 0, Color::white(), "HQ"}},
        {"pb_lq", {Glyph::Badge, 30, 0, Color::white(), "LQ"}},
        {"pb_event_ch", {Glyph::Bell, 30, 0, Color::white()}},
        {"pb_live", {Glyph::Camera, 30, 0, Color::white()}},
        {"pb_hour", {Glyph::Clock, 32, 0, Color::white()}},
        {"pb_min", {Glyph::Seconds, 32, 0, Color::white()}},
        {"pb_export", {Glyph::Export, 30, 0, Color::white()}},
        {"pb_edit_off", {Glyph::Edit, 30, 0, Color::white()}},
        {"pb_edit_on", {Glyph::Edit, 30, 0, Color::rgb255(253, 131, 8)}},
        {"pb_edit_head", {Glyph::Fill, 8, 0, Color::rgb255(253, 131, 8)}},
        {"pb_edit_tail", {Glyph::Fill, 8, 0, Color::rgb255(253, 131, 8)}},
        {"pb_edit_normal", {Glyph::Fill, 8, 0, Color::white()}},
        {"trash_off", {Glyph::Trash, 30, 0, Color::white()}},
        {"trash_on", {Glyph::Trash, 30, 0, Color::systemRed()}},
        {"pb_play", {Glyph::Play, 30, 0, Color::white()}},
        {"pb_pause", {Glyph::Pause, 30, 0, Color::white()}},
        {"pb_rew", {Glyph::Arrow, 30, 0, Color::white()}},
        {"pb_ff", {Glyph::Arrow, 30, 2, Color::white()}},
        {"pb_calendar_in", {Glyph::Calendar, 30, 0, Color::white()}},
        {"pb_calendar_out", {Glyph::Calendar, 30, 0, Color::white()}},
        {"pb_timebar_indicator", {Glyph::Fill, 8, 0, Color::rgb255(253, 131, 8)}},
        {"edit_edit", {Glyph::Edit, 30, 0, Color::white()}},
        {"pb_status_play", {Glyph::Play, 44, 0, Color::white()}},
        {"pb_status_pause", {Glyph::Pause, 44, 0, Color::white()}},
        {"pb_status_fast", {Glyph::Arrow, 44, 2, Color::white()}},
        {"pb_status_fast_4x", {Glyph::Badge, 44, 0, Color::white(), "4x"}},
        {"pb_status_fast_8x", {Glyph::Badge, 44, 0, Color::white(), "8x"}},
        {"pb_status_fast_16x", {Glyph::Badge, 44, 0, Color::white(), "16x"}},
        {"pb_status_fast_32x", {Glyph::Badge, 44, 0, Color::white(), "32x"}},
        {"pb_status_rewind", {Glyph::Arrow, 44, 0, Color::white()}},
        {"pb_status_rewind_2x", {Glyph::Badge, 44, 0, Color::white(), "-2x"}},
        {"pb_status_rewind_4x", {Glyph::Badge, 44, 0, Color::white(), "-4x"}},
        {"pb_status_rewind_8x", {Glyph::Badge, 44, 0, Color::white(), "-8x"}},
        {"pb_status_rewind_16x", {Glyph::Badge, 44, 0, Color::white(), "-16x"}},
        {"pb_status_rewind_32x", {Glyph::Badge, 44, 0, Color::white(), "-32x"}},
        {"pb_status_stop", {Glyph::Stop, 44, 0, Color::white()}},
        {"pb_audio_set_off", {Glyph::Speaker, 30, 0, Color::white()}},
        {"pb_audio_set_on", {Glyph::Speaker, 30, 2, Color::rgb255(0, 189, 168)}},
        {"pb_pad_close", {Glyph::Cross, 30, 0, Color::white()}},
        {"pb_reload", {Glyph::Refresh, 36, 0, Color::white()}},
        {"pb_arrow_up", {Glyph::Chevron, 22, 1, Color::white()}},
        {"pb_arrow_down", {Glyph::Chevron, 22, 3, Color::white()}},
        {"pb_pad_expand", {Glyph::Fullscreen, 30, 0, Color::white()}},
        {"pb_pad_shrink", {Glyph::Fullscreen, 30, 1, Color::white()}},
        {"pb_timelabel_bk", {Glyph::Fill, 8, 0, Color::rgb255(37, 34, 30)}},
        {"pb_res_select", {Glyph::Badge, 30, 0, Color::white(), "RES"}},
        {"pb_audio_select", {Glyph::Speaker, 30, 2, Color::rgb255(0, 189, 168)}},
        {"playCtrlBK_ios7.png", {Glyph::Fill, 8, 0, Color::rgb255(37, 34, 30)}},
        // the image scroller's pictures
        {"image1.png", {Glyph::Numbered, 0, 1}},
        {"image2.png", {Glyph::Numbered, 0, 2}},
        {"image3.png", {Glyph::Numbered, 0, 3}},
        // the device pictures of the list's rows: the kind of device by shape (camera, dome,
        // recorder, video server); for the account's devices the state by colour and the model
        // by the name's suffix (none: fixed camera, "2": recorder, "3": dome)
        {"type_ipcam", {Glyph::Camera, 34}},
        {"type_dome", {Glyph::Ring, 34}},
        {"type_nvr_dvr", {Glyph::List, 34}},
        {"type_videoserver", {Glyph::Film, 34}},
        {"type_owner_on", {Glyph::Camera, 34, 0, Color::systemGreen()}},
        {"type_owner_on2", {Glyph::List, 34, 0, Color::systemGreen()}},
        {"type_owner_on3", {Glyph::Ring, 34, 0, Color::systemGreen()}},
        {"type_owner_off", {Glyph::Camera, 34, 0, Color::gray(0.6)}},
        {"type_owner_off2", {Glyph::List, 34, 0, Color::gray(0.6)}},
        {"type_owner_off3", {Glyph::Ring, 34, 0, Color::gray(0.6)}},
        {"type_owner_on_shareon", {Glyph::Camera, 34, 0, Color::systemBlue()}},
        {"type_owner_on_shareon2", {Glyph::List, 34, 0, Color::systemBlue()}},
        {"type_owner_on_shareon3", {Glyph::Ring, 34, 0, Color::systemBlue()}},
        {"type_owner_on_shareoff", {Glyph::Camera, 34, 0, Color::systemGreen()}},
        {"type_owner_on_shareoff2", {Glyph::List, 34, 0, Color::systemGreen()}},
        {"type_owner_on_shareoff3", {Glyph::Ring, 34, 0, Color::systemGreen()}},
        {"type_owner_off_shareon", {Glyph::Camera, 34, 0, Color::gray(0.4)}},
        {"type_owner_off_shareon2", {Glyph::List, 34, 0, Color::gray(0.4)}},
        {"type_owner_off_shareon3", {Glyph::Ring, 34, 0, Color::gray(0.4)}},
        {"type_owner_off_shareoff", {Glyph::Camera, 34, 0, Color::gray(0.6)}},
        {"type_owner_off_shareoff2", {Glyph::List, 34, 0, Color::gray(0.6)}},
        {"type_owner_off_shareoff3", {Glyph::Ring, 34, 0, Color::gray(0.6)}},
        {"type_buddy_on_shareon", {Glyph::Camera, 34, 0, Color::systemBlue()}},
        {"type_buddy_on_shareon2", {Glyph::List, 34, 0, Color::systemBlue()}},
        {"type_buddy_on_shareon3", {Glyph::Ring, 34, 0, Color::systemBlue()}},
        {"type_buddy_on_shareoff", {Glyph::Camera, 34, 0, Color::systemGreen()}},
        {"type_buddy_on_shareoff2", {Glyph::List, 34, 0, Color::systemGreen()}},
        {"type_buddy_on_shareoff3", {Glyph::Ring, 34, 0, Color::systemGreen()}},
        {"type_buddy_off_shareon", {Glyph::Camera, 34, 0, Color::gray(0.4)}},
        {"type_buddy_off_shareon2", {Glyph::List, 34, 0, Color::gray(0.4)}},
        {"type_buddy_off_shareon3", {Glyph::Ring, 34, 0, Color::gray(0.4)}},
        {"type_buddy_off_shareoff", {Glyph::Camera, 34, 0, Color::gray(0.6)}},
        {"type_buddy_off_shareoff2", {Glyph::List, 34, 0, Color::gray(0.6)}},
        {"type_buddy_off_shareoff3", {Glyph::Ring, 34, 0, Color::gray(0.6)}},
        // the playback library's button pictures, named with their file extension (88 points,
        // redrawn onto smaller square canvases by the library)
        {"fast.png", {Glyph::Chevron, 88, 2, Color::white()}},
        {"rewind.png", {Glyph::Chevron, 88, 0, Color::white()}},
        {"play.png", {Glyph::Play, 88, 0, Color::white()}},
        {"pause.png", {Glyph::Pause, 88, 0, Color::white()}},
        {"fileAction.png", {Glyph::Share, 88, 0, Color::white()}},
        {"edit_down.png", {Glyph::Arrow, 88, 3, Color::white()}},
        {"edit_up.png", {Glyph::Arrow, 88, 1, Color::white()}},
        {"edit_state.png", {Glyph::Edit, 88, 0, Color::white()}},
        {"audio_on.png", {Glyph::Speaker, 88, 2, Color::white()}},
        {"audio_off.png", {Glyph::Speaker, 88, -1, Color::white()}},
        {"audio_select.png", {Glyph::Speaker, 88, 1, Color::systemBlue()}},
        {"audio_set_on.png", {Glyph::Speaker, 88, 2, Color::systemBlue()}},
        {"audio_set_off.png", {Glyph::Speaker, 88, -1, Color::gray(0.6)}},
        {"trashcan_off.png", {Glyph::Trash, 88, 0, Color::white()}},
        {"trashcan_on.png", {Glyph::Trash, 88, 0, Color::systemRed()}},
        {"ptz_full.png", {Glyph::Fullscreen, 88, 0, Color::white()}},
        {"ptz_scale.png", {Glyph::Ratio, 88, 0, Color::white()}},
    };
    return t;
}

// The feature bar's pictures by base name, drawn black for the light portrait bar. A suffix
// picks the look: "_w" white for the dark landscape bar, "_b" blue and "_r" red for selected,
// "_g" grey for disabled, "_n" the plain look.
const std::map<std::string, Icon, std::less<>>& barTable() {
    // Names get here only after table() had no entry for them, so a name present in both takes its
    // picture from table(). Entries with a colour of their own, such as the grey arrows, show it
    // only under their plain name; a look suffix replaces it.
    static const std::map<std::string, Icon, std::less<>> t = {
        {"autopan", {Glyph::Badge, 32, 0, Color::black(), "AUTO"}},
        {"zoomIn", {Glyph::Magnifier, 32, 1}},
        {"zoomOut", {Glyph::Magnifier, 32, -1}},
        {"focusNear", {Glyph::Focus, 32, 0}},
        {"focusFar", {Glyph::Focus, 32, 1}},
        {"autoTracking", {Glyph::Target, 32}},
        {"smartzoom", {Glyph::Badge, 32, 0, Color::black(), "SZ"}},
        {"manualrecord", {Glyph::Record, 32, 1}},
        {"smartzoom10", {Glyph::Badge, 32, 0, Color::black(), "x10"}},
        {"ircontrol", {Glyph::Badge, 32, 0, Color::black(), "IR"}},
        {"dptz", {Glyph::Badge, 32, 0, Color::black(), "DPTZ"}},
        {"face", {Glyph::Face, 32}},
        {"shutterplus", {Glyph::Badge, 32, 0, Color::black(), "S+"}},
        {"shutterminus", {Glyph::Badge, 32, 0, Color::black(), "S-"}},
        {"alarmout", {Glyph::Siren, 32}},
        {"shutterLevel", {Glyph::Badge, 32, 0, Color::black(), "S"}},
        {"focusAssist", {Glyph::Badge, 32, 0, Color::black(), "FA"}},
        {"preset", {Glyph::Star, 32}},
        {"led", {Glyph::Bulb, 32, 0}},
        {"ledauto", {Glyph::Bulb, 32, 1}},
        {"homeAuto", {Glyph::House, 32}},
        {"focusZone", {Glyph::FocusZone, 32}},
        {"ptz_swipe", {Glyph::FourArrows, 32}},
        {"ptz_source", {Glyph::Layers, 32}},
        {"framerate", {Glyph::Badge, 32, 0, Color::black(), "FPS"}},
        {"Color", {Glyph::Palette, 32}},
        {"dn", {Glyph::Badge, 32, 0, Color::black(), "D/N"}},
        {"Image", {Glyph::Photo, 32}},
        {"Noise", {Glyph::Badge, 32, 0, Color::black(), "NR"}},
        {"lighting_control", {Glyph::Bulb, 32, 2}},
        {"optical", {Glyph::Lens, 32}},
        {"zirkSwitch", {Glyph::Sliders, 32}},
        {"zirkReset", {Glyph::Refresh, 32}},
        // the image-settings menu's rows: plates behind list, button and number controls
        {"zirk_list", {Glyph::Fill, 8, 0, Color::gray(0.25)}},
        {"zirk_more", {Glyph::Chevron, 20, 2, Color::gray(0.85)}},
        {"zirk_button", {Glyph::Fill, 8, 0, Color::gray(0.3)}},
        {"zirk_button_d", {Glyph::Fill, 8, 0, Color::gray(0.45)}},
        {"zirk_edit", {Glyph::Fill, 8, 0, Color::gray(0.2)}},
        {"zirk_group", {Glyph::Chevron, 20, 2, Color::gray(0.85)}},
        {"relay", {Glyph::Relay, 32}},
        // the relay panel's item buttons
        {"relay_alarmout_off", {Glyph::Relay, 34, 0, Color::gray(0.6)}},
        {"relay_alarmout_on", {Glyph::Relay, 34, 0, Color::rgb255(0, 189, 168)}},
        {"door", {Glyph::Door, 32}},
        {"security_off", {Glyph::Lock, 32, 0}},
        {"security_on", {Glyph::Lock, 32, 1}},
        {"arrow_left", {Glyph::Chevron, 16, 0, Color::gray(0.55)}},
        {"arrow_up", {Glyph::Chevron, 16, 1, Color::gray(0.55)}},
        {"arrow_right", {Glyph::Chevron, 16, 2, Color::gray(0.55)}},
        {"arrow_down", {Glyph::Chevron, 16, 3, Color::gray(0.55)}},
        {"secondbar_line", {Glyph::Line, 30, 0, Color::gray(0.82)}},
        {"secondbar_line2", {Glyph::Line, 30, 1, Color::gray(0.3)}},
        {"live_down_black", {Glyph::Arrow, 14, 3}},
        // the live screen's playback transport bar (templates)
        {"dvrRewind", {Glyph::DoubleArrow, 30, 0}},
        {"dvrPause", {Glyph::Pause, 30}},
        {"dvrPlay", {Glyph::Play, 30}},
        {"dvrStop", {Glyph::Stop, 30}},
        {"dvrFast", {Glyph::DoubleArrow, 30, 2}},
    };
    return t;
}

// The channel panel's "ch1" … "ch64": the channel's number in a badge; `text` keeps the digits.
bool channelIcon(std::string_view name, Icon& out, std::string& text) {
    // The length limit does two jobs: name[2] is known to exist for the test below, and at most
    // two digits follow the prefix, so n can't pass 99 and can't overflow. On each false return,
    // out and text are left as they were.
    if (name.size() < 3 || name.size() > 4 || !name.starts_with("ch")) return false;
    int n = 0;
    // Builds the number digit by digit: for "ch42", n is 4 and then 4 * 10 + 2 = 42. Any other
    // character refuses the whole name, so "ch1x" is not taken for channel 1.
    for (char c : name.substr(2)) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    // Refusing a leading zero leaves one spelling for each channel: "ch7" is accepted and "ch07"
    // is not. "ch65" fails on the upper limit.
    if (n < 1 || n > 64 || name[2] == '0') return false;
    // The digits are copied first because a string_view has no closing zero of its own, while
    // Icon::text is a C string. The pointer taken on the next line aims into this copy, so text
    // must not be changed or destroyed while out is in use.
    text = std::string(name.substr(2));
    out = {Glyph::Badge, 30, 0, Color::black(), text.c_str()};
    return true;
}

// Finds a feature bar picture in two steps: the whole name first, then the name without its look
// suffix. The entry is copied into out, so recolouring it leaves the shared table alone. When
// nothing matches, out stays untouched, which lets the caller go on to channelIcon with the same
// variable.
bool barIcon(std::string_view name, Icon& out) {
    const auto& t = barTable();
    // The exact name goes first so that an entry keeps the colour given in the table:
    // "relay_alarmout_on" comes back in its own green-blue, with no suffix looked at.
    if (auto it = t.find(name); it != t.end()) {
        out = it->second;
        return true;
    }
    // Every suffix has two characters and they all differ, so a name can end in at most one of
    // them and the order of the list doesn't matter.
    static const std::pair<std::string_view, Color> looks[] = {
        {"_w", Color::white()}, {"_b", Color::systemBlue()}, {"_r", Color::systemRed()},
        {"_g", Color::gray(0.6)}, {"_n", Color::black()}};
    for (const auto& [suffix, color] : looks) {
        // The size test asks for at least one character before the suffix, so a bare "_w" never
        // turns into a lookup of an empty name.
        if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
        auto it = t.find(name.substr(0, name.size() - suffix.size()));
        // It is right to stop here and not try the other suffixes: the name ends in this one, so
        // none of the others can match.
        if (it == t.end()) return false;
        out = it->second;
        // Only the colour changes; shape, size, param and letters come from the base entry.
        // "zoomOut_b" is cut to "zoomOut" and gives the 32-point magnifier with param -1, now in
        // the system blue.
        out.color = color;
        return true;
    }
    return false;
}

// Draws one icon in a square with side s, origin at the top left and y downwards. Nearly all
// positions and widths are fractions of s, so the same code serves a 14-point and a 120-point
// icon. Cases that move the origin save and restore the canvas state around it. The canvas is
// expected to be at least s wide and high.
void drawIcon(Canvas& c, const Icon& icon, double s) {
    const Color k = icon.color;
    // The common line width follows the size: 2 points for a 24-point icon, 2.5 for a 30-point
    // one. Cases needing a heavier or finer line scale this value or take their own fraction of s.
    const double w = s / 12;  // stroke width
    const double m = s / 2;
    Rect box{0, 0, s, s};
    // Strokes the path built since the last beginPath, in the icon's colour with round ends and
    // joins. A width of 0 stands for the common width w, so most cases call it without an
    // argument.
    auto stroke = [&](double width = 0) { c.strokePath(k, width > 0 ? width : w, LineCap::Round, LineJoin::Round); };
    switch (icon.glyph) {
        case Glyph::Chevron: {
            c.save();
            c.translate(m, m);
            // The path below is drawn around the centre with its point to the left, which is
            // direction 0. Since angleOf(0) is pi, taking pi off leaves that direction unturned;
            // direction 1 gives -3 * pi / 2, a quarter turn that brings the point to the top.
            c.rotate(angleOf(icon.param) - pi);
            c.beginPath();
            c.moveTo({s * 0.12, -s * 0.3});
            c.lineTo({-s * 0.18, 0});
            c.lineTo({s * 0.12, s * 0.3});
            stroke(s / 9);
            c.restore();
            break;
        }
        case Glyph::Arrow: {
            c.save();
            c.translate(m, m);
            // Unlike the chevron, this triangle is drawn with its tip to the right, at angle 0, so
            // the angle is used as it is. Its corners lie around the origin with their mean almost
            // on it, so the eight directions look centred alike.
            c.rotate(angleOf(icon.param));
            c.beginPath();
            c.moveTo({s * 0.34, 0});
            c.lineTo({-s * 0.18, -s * 0.3});
            c.lineTo({-s * 0.18, s * 0.3});
            c.closePath();
            c.fillPath(k);
            c.restore();
            break;
        }
        case Glyph::Plus:
        case Glyph::Minus: {
            // The colour also chooses the shape here. With exactly systemRed or systemGreen the
            // sign becomes a filled disc with a white line, as for "kit_delete_control"; with any
            // other colour, even a similar red, it is a bare sign. Changing the colour of a Plus
            // or Minus entry can therefore change its look altogether.
            bool control = icon.color == Color::systemRed() || icon.color == Color::systemGreen();
            if (control) c.fillEllipse(box.insetBy(s * 0.1, s * 0.1), k);
            // On the disc the line has to be white, since a line in the icon's colour would vanish
            // into the fill.
            Color line = control ? Color::white() : k;
            c.drawLine({s * 0.25, m}, {s * 0.75, m}, line, s / 10, LineCap::Round);
            if (icon.glyph == Glyph::Plus) c.drawLine({m, s * 0.25}, {m, s * 0.75}, line, s / 10, LineCap::Round);
            break;
        }
        case Glyph::Cross:
            c.drawLine({s * 0.25, s * 0.25}, {s * 0.75, s * 0.75}, k, s / 10, LineCap::Round);
            c.drawLine({s * 0.75, s * 0.25}, {s * 0.25, s * 0.75}, k, s / 10, LineCap::Round);
            break;
        case Glyph::Check:
            c.beginPath();
            c.moveTo({s * 0.18, s * 0.52});
            c.lineTo({s * 0.42, s * 0.76});
            c.lineTo({s * 0.84, s * 0.26});
            stroke(s / 8);
            break;
        case Glyph::CheckBox:
            c.strokeRoundedRect(box.insetBy(s * 0.18, s * 0.18), s * 0.08, k, w);
            // Any param other than 0 puts the tick in the box; the box itself is the same in both
            // states, so swapping the two pictures doesn't make it jump.
            if (icon.param) {
                c.beginPath();
                c.moveTo({s * 0.3, s * 0.5});
                c.lineTo({s * 0.45, s * 0.65});
                c.lineTo({s * 0.72, s * 0.34});
                stroke();
            }
            break;
        case Glyph::Dot: c.fillEllipse(box.insetBy(s * 0.2, s * 0.2), k); break;
        case Glyph::Ring: c.strokeEllipse(box.insetBy(s * 0.2, s * 0.2), k, w); break;
        case Glyph::Seconds:  // a ring with the seconds inside; 0 (no limit) a ring with a bar
            c.strokeEllipse(box.insetBy(s * 0.08, s * 0.08), k, w);
            // The number is centred in a box from 0.28 to 0.72 of the height, which puts it around
            // the middle of the ring. At 28 points the font is 28 * 0.36 = 10.08 points, small
            // enough for two digits such as "30". "pb_min" has param 0 and so gets the bar.
            if (icon.param > 0)
                c.drawText(std::to_string(icon.param), {0, s * 0.28, s, s * 0.44}, Font::boldSystem(s * 0.36), k,
                           TextAlignment::Center);
            else
                c.fillRect({s * 0.3, s * 0.46, s * 0.4, s * 0.08}, k);
            break;
        case Glyph::Record:
            c.strokeEllipse(box.insetBy(s * 0.12, s * 0.12), k, w);
            // With param 0 the centre is red whatever the icon's colour, so "live_record" is a
            // white ring around a red dot. With param 1 the centre takes the icon's colour too, as
            // in the all-green "live_record_g".
            c.fillEllipse(box.insetBy(s * 0.3, s * 0.3), icon.param ? k : Color::systemRed());
            break;
        case Glyph::Menu:
        case Glyph::List:
            for (int i = 0; i < 3; ++i) {
                double y = s * (0.3 + 0.2 * i);
                // A List row starts its line further right, at 0.34 instead of 0.2, to make room
                // for the bullet. The bullet is 2 * w wide, a sixth of s, and so runs from 0.17 to
                // about 0.337, ending just before the line's starting point.
                double x0 = icon.glyph == Glyph::List ? s * 0.34 : s * 0.2;
                c.drawLine({x0, y}, {s * 0.8, y}, k, w, LineCap::Round);
                if (icon.glyph == Glyph::List) c.fillEllipse({s * 0.17, y - w, 2 * w, 2 * w}, k);
            }
            break;
        case Glyph::Magnifier:
        case Glyph::Search: {
            Rect lens{s * 0.16, s * 0.16, s * 0.5, s * 0.5};
            c.strokeEllipse(lens, k, w);
            // The handle starts just outside the lens: the lens has its centre at 0.41 and a
            // radius of 0.25, and the point (0.6, 0.6) is about 0.27 away from it. The ring's line
            // width covers the small gap, so handle and ring join.
            c.drawLine({s * 0.6, s * 0.6}, {s * 0.84, s * 0.84}, k, w * 1.4, LineCap::Round);
            // These two tests build the sign from the param: 0 leaves the lens empty, a negative
            // value draws only the level bar (minus), and a positive one gets the upright bar of
            // the next test as well (plus).
            if (icon.param) c.drawLine({s * 0.3, lens.midY()}, {s * 0.52, lens.midY()}, k, w * 0.8, LineCap::Round);
            if (icon.param > 0) c.drawLine({lens.midX(), s * 0.3}, {lens.midX(), s * 0.52}, k, w * 0.8, LineCap::Round);
            break;
        }
        case Glyph::Speaker:
        case Glyph::SpeakerAnim: {
            c.beginPath();
            c.moveTo({s * 0.12, s * 0.38});
            c.lineTo({s * 0.28, s * 0.38});
            c.lineTo({s * 0.46, s * 0.2});
            c.lineTo({s * 0.46, s * 0.8});
            c.lineTo({s * 0.28, s * 0.62});
            c.lineTo({s * 0.12, s * 0.62});
            c.closePath();
            c.fillPath(k);
            // A negative param means muted: the cross is drawn where the waves would be, and the
            // loop below doesn't run because 1 is already greater than the param. With 0 there is
            // neither cross nor wave.
            if (icon.param < 0) {
                c.drawLine({s * 0.58, s * 0.38}, {s * 0.82, s * 0.62}, k, w, LineCap::Round);
                c.drawLine({s * 0.82, s * 0.38}, {s * 0.58, s * 0.62}, k, w, LineCap::Round);
            }
            for (int i = 1; i <= icon.param; ++i) {
                c.beginPath();
                // Each wave is a quarter circle facing right around the cone's edge, with radii
                // 0.22, 0.34 and 0.46 for waves 1 to 3. The third reaches x = 0.92, about 0.96
                // with its line width; a fourth would reach 1.04 and leave the square, so 3 is the
                // highest useful param.
                c.arc({s * 0.46, m}, s * (0.1 + 0.12 * i), -pi / 4, pi / 4);
                stroke();
            }
            break;
        }
        case Glyph::Camera:
        case Glyph::SnapAnim: {
            Rect body{s * 0.1, s * 0.3, s * 0.8, s * 0.5};
            c.strokeRoundedRect(body, s * 0.08, k, w);
            c.fillRect({s * 0.35, s * 0.2, s * 0.3, s * 0.1}, k);
            // Frame 2 of the snapshot animation narrows the lens from a radius of 0.14 to 0.1.
            // Frame 1 is the same drawing as the plain camera, so the two frames in turn look like
            // a closing shutter.
            double r = s * (icon.glyph == Glyph::SnapAnim && icon.param == 2 ? 0.1 : 0.14);
            c.strokeEllipse({m - r, body.midY() - r, 2 * r, 2 * r}, k, w);
            break;
        }
        case Glyph::Trash:
            c.drawLine({s * 0.18, s * 0.26}, {s * 0.82, s * 0.26}, k, w, LineCap::Round);
            c.strokeRect({s * 0.4, s * 0.14, s * 0.2, s * 0.12}, k, w * 0.8);
            // The bin's body is left open at the top, without closePath, since the lid line drawn
            // above already closes the shape to the eye.
            c.beginPath();
            c.moveTo({s * 0.26, s * 0.3});
            c.lineTo({s * 0.3, s * 0.86});
            c.lineTo({s * 0.7, s * 0.86});
            c.lineTo({s * 0.74, s * 0.3});
            stroke();
            break;
        case Glyph::Refresh:
        case Glyph::Rotate: {
            c.beginPath();
            // The arc runs from -60 degrees to about 258.5 degrees, which leaves a gap of some 41
            // degrees near the top. The filled triangle below sits on the right edge of that gap,
            // over the arc's starting point at about (0.65, 0.24), and turns the open ring into an
            // arrow.
            c.arc({m, m}, s * 0.3, -pi / 3, 3 * pi / 2 - 0.2);
            stroke();
            c.beginPath();
            c.moveTo({s * 0.58, s * 0.08});
            c.lineTo({s * 0.72, s * 0.24});
            c.lineTo({s * 0.52, s * 0.3});
            c.closePath();
            c.fillPath(k);
            break;
        }
        case Glyph::Info:
            c.strokeEllipse(box.insetBy(s * 0.1, s * 0.1), k, w);
            c.fillEllipse({m - w, s * 0.26, 2 * w, 2 * w}, k);
            c.drawLine({m, s * 0.42}, {m, s * 0.72}, k, w * 1.2, LineCap::Round);
            break;
        case Glyph::Gear:
            // Eight teeth, 45 degrees apart, from radius 0.2 to 0.4. The ring drawn after them has
            // a radius of 0.24 and a width of 0.125, so it covers about 0.18 to 0.30: the inner
            // ends of the teeth are hidden under it and only the outer part shows. Butt ends keep
            // the teeth square.
            for (int i = 0; i < 8; ++i) {
                double a = i * pi / 4;
                c.drawLine({m + std::cos(a) * s * 0.2, m + std::sin(a) * s * 0.2},
                           {m + std::cos(a) * s * 0.4, m + std::sin(a) * s * 0.4}, k, s / 8, LineCap::Butt);
            }
            c.strokeEllipse(box.insetBy(s * 0.26, s * 0.26), k, w * 1.5);
            break;
        case Glyph::Cloud:
            c.beginPath();
            c.arc({s * 0.34, s * 0.56}, s * 0.16, pi / 2, 3 * pi / 2);
            c.arc({s * 0.52, s * 0.42}, s * 0.2, pi, 2 * pi);
            c.arc({s * 0.7, s * 0.58}, s * 0.14, -pi / 2, pi / 2);
            // The first arc starts at the bottom of its circle and the last one ends at the bottom
            // of its own, both at y = 0.72 (0.56 + 0.16 and 0.58 + 0.14). The closing line between
            // them is therefore level and forms the flat base. Changing a radius alone would tilt
            // it.
            c.closePath();
            stroke();
            break;
        case Glyph::Folder:
            c.beginPath();
            c.moveTo({s * 0.1, s * 0.25});
            c.lineTo({s * 0.38, s * 0.25});
            c.lineTo({s * 0.46, s * 0.34});
            c.lineTo({s * 0.9, s * 0.34});
            c.lineTo({s * 0.9, s * 0.8});
            c.lineTo({s * 0.1, s * 0.8});
            c.closePath();
            stroke();
            break;
        case Glyph::Play:
            c.beginPath();
            c.moveTo({s * 0.3, s * 0.2});
            c.lineTo({s * 0.8, m});
            c.lineTo({s * 0.3, s * 0.8});
            c.closePath();
            c.fillPath(k);
            break;
        case Glyph::Pause:
            c.fillRect({s * 0.26, s * 0.2, s * 0.16, s * 0.6}, k);
            c.fillRect({s * 0.58, s * 0.2, s * 0.16, s * 0.6}, k);
            break;
        case Glyph::Stop: c.fillRect(box.insetBy(s * 0.25, s * 0.25), k); break;
        case Glyph::Export:
        case Glyph::Import:
        case Glyph::Share: {
            c.beginPath();
            // The tray starts and ends at x = 0.34 and 0.66, leaving its top edge open in the
            // middle so that the arrow's shaft can pass through.
            c.moveTo({s * 0.34, s * 0.4});
            c.lineTo({s * 0.2, s * 0.4});
            c.lineTo({s * 0.2, s * 0.86});
            c.lineTo({s * 0.8, s * 0.86});
            c.lineTo({s * 0.8, s * 0.4});
            c.lineTo({s * 0.66, s * 0.4});
            stroke();
            // Export and Share are the same picture with the arrow out of the tray; Import alone
            // turns it round. The shaft stays where it is and only the head moves: upwards its tip
            // is at 0.12 with the barbs at 0.26, downwards the tip is at 0.62 with the barbs at
            // 0.48.
            bool up = icon.glyph != Glyph::Import;
            c.drawLine({m, s * 0.12}, {m, s * 0.62}, k, w, LineCap::Round);
            double tip = up ? s * 0.12 : s * 0.62, back = up ? s * 0.26 : s * 0.48;
            c.beginPath();
            c.moveTo({s * 0.36, back});
            c.lineTo({m, tip});
            c.lineTo({s * 0.64, back});
            stroke();
            break;
        }
        case Glyph::Picture:
        case Glyph::Photo:
            c.strokeRoundedRect(box.insetBy(s * 0.12, s * 0.2), s * 0.06, k, w);
            c.beginPath();
            c.moveTo({s * 0.18, s * 0.74});
            c.lineTo({s * 0.42, s * 0.46});
            c.lineTo({s * 0.58, s * 0.62});
            c.lineTo({s * 0.68, s * 0.52});
            c.lineTo({s * 0.84, s * 0.74});
            stroke();
            c.fillEllipse({s * 0.62, s * 0.28, s * 0.1, s * 0.1}, k);
            break;
        case Glyph::Clock:
            c.strokeEllipse(box.insetBy(s * 0.12, s * 0.12), k, w);
            c.beginPath();
            c.moveTo({m, s * 0.28});
            c.lineTo({m, m});
            c.lineTo({s * 0.66, s * 0.62});
            stroke();
            break;
        case Glyph::Calendar:
            c.strokeRoundedRect({s * 0.14, s * 0.2, s * 0.72, s * 0.66}, s * 0.06, k, w);
            c.fillRect({s * 0.14, s * 0.2, s * 0.72, s * 0.14}, k);
            // Two rows of three day marks. The columns start at 0.24, 0.44 and 0.64 and the rows
            // at 0.46 and 0.64, so the last mark ends at (0.74, 0.74), clear of the header band
            // above and of the frame.
            for (int r = 0; r < 2; ++r)
                for (int col = 0; col < 3; ++col)
                    c.fillRect({s * (0.24 + 0.2 * col), s * (0.46 + 0.18 * r), s * 0.1, s * 0.1}, k);
            break;
        case Glyph::Person:
            c.strokeEllipse({s * 0.34, s * 0.14, s * 0.32, s * 0.32}, k, w);
            c.beginPath();
            // From pi to 2 * pi an arc passes over the top, as y grows downwards, so this is the
            // upper half of a circle: the shoulders. Its highest point is 0.9 - 0.32 = 0.58, below
            // the head, which ends at 0.46.
            c.arc({m, s * 0.9}, s * 0.32, pi, 2 * pi);
            stroke();
            break;
        case Glyph::Grid:
            // Param 0 is not a layout but the general grid symbol of four separate boxes. The
            // layouts below share one outer frame instead.
            if (icon.param == 0) {
                for (int r = 0; r < 2; ++r)
                    for (int col = 0; col < 2; ++col)
                        c.strokeRect({s * (0.16 + 0.36 * col), s * (0.16 + 0.36 * r), s * 0.3, s * 0.3}, k, w);
            } else {
                // param: columns × 10 + rows (the split layouts)
                const int cols = std::max(1, icon.param / 10), rows = std::max(1, icon.param % 10);
                // For "12ch" the param 43 gives 43 / 10 = 4 columns and 43 % 10 = 3 rows. The
                // lower limit of 1 keeps a zero digit from making an empty layout, and a single
                // digit is left for the rows, so 9 is the most they can be. The frame fills 0.7 of
                // the side with equal margins of 0.15.
                const double span = s * 0.7, x0 = s * 0.15, y0 = s * 0.15;
                c.strokeRect({x0, y0, span, span}, k, w);
                // Only the inner lines are drawn, hence the start at 1: the frame already gives
                // the outer edges. Four columns get lines at 1/4, 2/4 and 3/4 of the span; "2ch"
                // (21) gets one upright line here and none from the row loop.
                for (int i = 1; i < cols; ++i) c.drawLine({x0 + span * i / cols, y0}, {x0 + span * i / cols, y0 + span}, k, w);
                for (int i = 1; i < rows; ++i) c.drawLine({x0, y0 + span * i / rows}, {x0 + span, y0 + span * i / rows}, k, w);
            }
            break;
        case Glyph::Warning:
            c.beginPath();
            c.moveTo({m, s * 0.12});
            c.lineTo({s * 0.9, s * 0.84});
            c.lineTo({s * 0.1, s * 0.84});
            c.closePath();
            stroke();
            c.drawLine({m, s * 0.38}, {m, s * 0.6}, k, w, LineCap::Round);
            c.fillEllipse({m - w * 0.7, s * 0.68, w * 1.4, w * 1.4}, k);
            break;
        case Glyph::VideoOff:
            c.strokeRoundedRect({s * 0.1, s * 0.3, s * 0.56, s * 0.4}, s * 0.05, k, w);
            c.beginPath();
            c.moveTo({s * 0.66, s * 0.44});
            c.lineTo({s * 0.9, s * 0.32});
            c.lineTo({s * 0.9, s * 0.68});
            c.lineTo({s * 0.66, s * 0.56});
            stroke();
            // The camera body is common to the three states and each test adds its mark: a slash
            // across the whole picture for 0, a half-transparent plate over the body for 1, a line
            // beneath the body for 2. Another value leaves the bare camera.
            if (icon.param == 0) c.drawLine({s * 0.12, s * 0.16}, {s * 0.88, s * 0.84}, k, w, LineCap::Round);
            if (icon.param == 1) c.fillRect({s * 0.1, s * 0.3, s * 0.56, s * 0.4}, k.withAlpha(0.5));
            if (icon.param == 2) c.drawLine({s * 0.1, s * 0.8}, {s * 0.9, s * 0.8}, k, w, LineCap::Round);
            break;
        case Glyph::Ratio:
            c.strokeRect({s * 0.12, s * 0.28, s * 0.76, s * 0.44}, k, w);
            c.strokeRect({s * 0.3, s * 0.38, s * 0.4, s * 0.24}, k, w * 0.7);
            break;
        case Glyph::Bell:
            c.beginPath();
            c.moveTo({s * 0.2, s * 0.72});
            c.curveTo({s * 0.3, s * 0.6}, {s * 0.24, s * 0.2}, {m, s * 0.2});
            c.curveTo({s * 0.76, s * 0.2}, {s * 0.7, s * 0.6}, {s * 0.8, s * 0.72});
            c.closePath();
            stroke();
            c.fillEllipse({m - s * 0.07, s * 0.74, s * 0.14, s * 0.12}, k);
            break;
        case Glyph::Edit:
        case Glyph::Compose:
            c.beginPath();
            c.moveTo({s * 0.22, s * 0.78});
            c.lineTo({s * 0.26, s * 0.62});
            c.lineTo({s * 0.68, s * 0.2});
            c.lineTo({s * 0.8, s * 0.32});
            c.lineTo({s * 0.38, s * 0.74});
            c.closePath();
            stroke();
            break;
        case Glyph::Reply:
            c.beginPath();
            c.moveTo({s * 0.4, s * 0.26});
            c.lineTo({s * 0.16, m});
            c.lineTo({s * 0.4, s * 0.74});
            stroke();
            // The shaft is a path of its own that begins at the same point as the arrow's tip,
            // (0.16, m), so head and shaft meet without a gap. Moving the tip means changing both
            // places.
            c.beginPath();
            c.moveTo({s * 0.16, m});
            c.curveTo({s * 0.6, m}, {s * 0.84, s * 0.56}, {s * 0.84, s * 0.8});
            stroke();
            break;
        case Glyph::Bookmark:
            c.beginPath();
            c.moveTo({s * 0.28, s * 0.14});
            c.lineTo({s * 0.72, s * 0.14});
            c.lineTo({s * 0.72, s * 0.86});
            c.lineTo({m, s * 0.66});
            c.lineTo({s * 0.28, s * 0.86});
            c.closePath();
            stroke();
            break;
        case Glyph::Film:
            c.strokeRect({s * 0.16, s * 0.14, s * 0.68, s * 0.72}, k, w);
            // Four pairs of holes down the sides, at 0.2, 0.37, 0.54 and 0.71. The last pair ends
            // at 0.79, inside the frame, whose lower edge is at 0.86.
            for (int i = 0; i < 4; ++i) {
                c.fillRect({s * 0.2, s * (0.2 + 0.17 * i), s * 0.08, s * 0.08}, k);
                c.fillRect({s * 0.72, s * (0.2 + 0.17 * i), s * 0.08, s * 0.08}, k);
            }
            break;
        case Glyph::ZoomAnim:
            // The circle grows with the frame number: inset 0.3 for frame 1 gives a diameter of
            // 0.4, and inset 0.1 for frame 3 gives 0.8. At 4 the inset would be 0 and the line
            // would be half outside the square.
            c.strokeEllipse(box.insetBy(s * (0.4 - 0.1 * icon.param), s * (0.4 - 0.1 * icon.param)), k, w);
            break;
        case Glyph::CmdAnim:
            // Always draws three dots; as many as the param says are solid and the rest are at a
            // quarter of full strength. Shown one after the other, frames 1 to 3 light the dots
            // from left to right.
            for (int i = 0; i < 3; ++i)
                c.fillEllipse({s * (0.18 + 0.24 * i), m - s * 0.07, s * 0.14, s * 0.14},
                              i < icon.param ? k : k.withAlpha(0.25));
            break;
        case Glyph::Filter:
            c.beginPath();
            c.moveTo({s * 0.14, s * 0.2});
            c.lineTo({s * 0.86, s * 0.2});
            c.lineTo({s * 0.56, s * 0.54});
            c.lineTo({s * 0.56, s * 0.84});
            c.lineTo({s * 0.44, s * 0.76});
            c.lineTo({s * 0.44, s * 0.54});
            c.closePath();
            stroke();
            break;
        case Glyph::DoubleArrow: {
            // two triangles pointing the same way: fast forward (2) or rewind (0)
            c.save();
            c.translate(m, m);
            c.rotate(angleOf(icon.param));
            // The offsets place the first triangle from -0.3 to 0 and the second from 0 to 0.3, so
            // the tip of one touches the base of the next. The pair is evenly spread around the
            // origin, which keeps it centred when it is turned to the left.
            for (double x : {-s * 0.16, s * 0.14}) {
                c.beginPath();
                c.moveTo({x + s * 0.16, 0});
                c.lineTo({x - s * 0.14, -s * 0.24});
                c.lineTo({x - s * 0.14, s * 0.24});
                c.closePath();
                c.fillPath(k);
            }
            c.restore();
            break;
        }
        case Glyph::Badge: {
            c.strokeRoundedRect(box.insetBy(s * 0.08, s * 0.2), s * 0.1, k, w * 0.8);
            // An entry without letters gives an empty text here, since building a string_view from
            // a null pointer is undefined. The badge is then an empty frame.
            const std::string_view text = icon.text ? icon.text : "";
            // Longer texts get a smaller font so that they fit the same frame. At 32 points "IR"
            // is set at 10.88 points, "FPS" at 8.96 and "DPTZ" at 7.68. From four characters on
            // the size doesn't shrink further, so a much longer text would run over the frame. The
            // size counts bytes, which equals letters for the plain ASCII texts in the tables.
            const double points = text.size() > 3 ? s * 0.24 : (text.size() > 2 ? s * 0.28 : s * 0.34);
            c.drawText(text, {0, m - points * 0.62, s, points * 1.3}, Font::boldSystem(points), k, TextAlignment::Center);
            break;
        }
        case Glyph::Focus: {
            // near: a flower; far: mountains
            if (icon.param == 0) {
                // Six petals, 60 degrees apart, on a circle of radius 0.15 around the flower's
                // centre at y = 0.34. An ellipse is given by the corner of its box, so half the
                // petal's width, 0.07, is taken off each coordinate to put the petal's centre on
                // that circle.
                for (int i = 0; i < 6; ++i) {
                    const double a = i * pi / 3;
                    c.fillEllipse({m + std::cos(a) * s * 0.15 - s * 0.07, s * 0.34 + std::sin(a) * s * 0.15 - s * 0.07,
                                   s * 0.14, s * 0.14}, k);
                }
                c.fillEllipse({m - s * 0.05, s * 0.29, s * 0.1, s * 0.1}, k);
                c.drawLine({m, s * 0.5}, {m, s * 0.88}, k, w, LineCap::Round);
                c.beginPath();
                c.moveTo({m, s * 0.76});
                // The two curves form the leaf: out to its tip at (0.76, 0.64) and back to the
                // starting point on the stem, so the outline is complete before it is filled.
                c.curveTo({s * 0.56, s * 0.62}, {s * 0.7, s * 0.62}, {s * 0.76, s * 0.64});
                c.curveTo({s * 0.7, s * 0.76}, {s * 0.58, s * 0.78}, {m, s * 0.76});
                c.fillPath(k);
            } else {
                c.beginPath();
                c.moveTo({s * 0.08, s * 0.8});
                c.lineTo({s * 0.36, s * 0.34});
                c.lineTo({s * 0.54, s * 0.6});
                c.lineTo({s * 0.68, s * 0.44});
                c.lineTo({s * 0.92, s * 0.8});
                c.closePath();
                stroke();
            }
            break;
        }
        case Glyph::Target:
            c.strokeEllipse(box.insetBy(s * 0.2, s * 0.2), k, w);
            c.fillEllipse(box.insetBy(s * 0.42, s * 0.42), k);
            // The four marks run from radius 0.2 to 0.44 and so cross the ring, which has a radius
            // of 0.3, while stopping well short of the dot in the middle.
            for (int i = 0; i < 4; ++i) {
                const double a = i * pi / 2;
                c.drawLine({m + std::cos(a) * s * 0.2, m + std::sin(a) * s * 0.2},
                           {m + std::cos(a) * s * 0.44, m + std::sin(a) * s * 0.44}, k, w, LineCap::Round);
            }
            break;
        case Glyph::Face:
            c.strokeEllipse(box.insetBy(s * 0.14, s * 0.14), k, w);
            c.fillEllipse({s * 0.34, s * 0.36, s * 0.1, s * 0.1}, k);
            c.fillEllipse({s * 0.56, s * 0.36, s * 0.1, s * 0.1}, k);
            c.beginPath();
            // With y growing downwards, the angles from 30 to 150 degrees lie below the centre, so
            // the mouth curves into a smile. The same arc with negative angles would bend the
            // other way.
            c.arc({m, s * 0.52}, s * 0.18, pi / 6, 5 * pi / 6);
            stroke();
            break;
        case Glyph::Star: {
            c.beginPath();
            // Ten points, 36 degrees apart, starting at the top and going by turns to the outer
            // radius 0.4 and the inner radius 0.17. The centre is at 0.54 rather than 0.5 because
            // the lower tips reach down less far than the top one reaches up: the star then spans
            // about 0.14 to 0.86.
            for (int i = 0; i < 10; ++i) {
                const double a = -pi / 2 + i * pi / 5, r = s * (i % 2 ? 0.17 : 0.4);
                const Point p{m + std::cos(a) * r, s * 0.54 + std::sin(a) * r};
                if (i == 0) c.moveTo(p); else c.lineTo(p);
            }
            c.closePath();
            stroke();
            break;
        }
        case Glyph::Bulb:
            // param 1: automatic (a letter inside), 2: with rays
            c.beginPath();
            // The glass is three quarters of a circle, from 135 degrees over the top to 405
            // degrees. The full turn added to the end keeps it greater than the start, so the arc
            // goes the long way round and the open quarter at the bottom is left for the neck.
            c.arc({m, s * 0.4}, s * 0.22, 3 * pi / 4, pi / 4 + 2 * pi);
            c.lineTo({s * 0.6, s * 0.72});
            c.lineTo({s * 0.4, s * 0.72});
            c.closePath();
            stroke();
            c.drawLine({s * 0.42, s * 0.84}, {s * 0.58, s * 0.84}, k, w, LineCap::Round);
            if (icon.param == 1)
                c.drawText("A", {0, s * 0.26, s, s * 0.3}, Font::boldSystem(s * 0.24), k, TextAlignment::Center);
            if (icon.param == 2)
                for (int i = 0; i < 5; ++i) {
                    // The five rays fan over the upper half, from the left (pi) to the right (2 *
                    // pi) in steps of 45 degrees. They begin at radius 0.3, outside the glass,
                    // whose radius is 0.22 plus half a line width.
                    const double a = pi + i * pi / 4;
                    c.drawLine({m + std::cos(a) * s * 0.3, s * 0.4 + std::sin(a) * s * 0.3},
                               {m + std::cos(a) * s * 0.42, s * 0.4 + std::sin(a) * s * 0.42}, k, w * 0.8, LineCap::Round);
                }
            break;
        case Glyph::House:
            c.beginPath();
            c.moveTo({s * 0.12, s * 0.5});
            c.lineTo({m, s * 0.16});
            c.lineTo({s * 0.88, s * 0.5});
            stroke();
            c.beginPath();
            // The walls start at y = 0.42 because the roof line passes x = 0.22 at about 0.41, so
            // they meet it from below. A higher start would stick out through the roof.
            c.moveTo({s * 0.22, s * 0.42});
            c.lineTo({s * 0.22, s * 0.84});
            c.lineTo({s * 0.78, s * 0.84});
            c.lineTo({s * 0.78, s * 0.42});
            stroke();
            c.strokeRect({s * 0.42, s * 0.6, s * 0.16, s * 0.24}, k, w * 0.8);
            break;
        case Glyph::FocusZone:
        case Glyph::Fullscreen:
            // The number of the corner holds its place: the remainder by 2 picks left or right,
            // the quotient picks top or bottom, so 0 is the top left and 3 the bottom right. dx
            // and dy point inwards from the corner, which lets one path serve all four.
            for (int i = 0; i < 4; ++i) {
                double x = i % 2 ? s * 0.82 : s * 0.18, y = i / 2 ? s * 0.82 : s * 0.18;
                double dx = i % 2 ? -s * 0.2 : s * 0.2, dy = i / 2 ? -s * 0.2 : s * 0.2;
                c.beginPath();
                c.moveTo({x + dx, y});
                c.lineTo({x, y});
                c.lineTo({x, y + dy});
                stroke();
            }
            if (icon.glyph == Glyph::FocusZone) c.strokeRect(box.insetBy(s * 0.36, s * 0.36), k, w * 0.8);
            break;
        case Glyph::FourArrows:
            for (int dir = 0; dir < 4; ++dir) {
                // Saving and restoring inside the loop brings each arrow back to the unturned
                // canvas. Without it every pass would add its shift and turn to those before, and
                // the arrows after the first would land elsewhere.
                c.save();
                c.translate(m, m);
                c.rotate(angleOf(dir));
                c.beginPath();
                c.moveTo({s * 0.44, 0});
                c.lineTo({s * 0.28, -s * 0.12});
                c.lineTo({s * 0.28, s * 0.12});
                c.closePath();
                c.fillPath(k);
                c.restore();
            }
            c.fillEllipse(box.insetBy(s * 0.38, s * 0.38), k);
            break;
        case Glyph::Layers:
            // Counts down so that the lowest sheet is painted first and the top one last. The
            // sheets are 0.28 high but only 0.16 apart, so their outlines cross and read as a
            // stack.
            for (int i = 2; i >= 0; --i) {
                const double y = s * (0.3 + 0.16 * i);
                c.beginPath();
                c.moveTo({m, y - s * 0.14});
                c.lineTo({s * 0.88, y});
                c.lineTo({m, y + s * 0.14});
                c.lineTo({s * 0.12, y});
                c.closePath();
                stroke();
            }
            break;
        case Glyph::Palette:
            c.strokeEllipse(box.insetBy(s * 0.12, s * 0.12), k, w);
            for (int i = 0; i < 3; ++i) {
                // Three dots, 120 degrees apart, beginning at the top. The 0.08 taken off below is
                // half a dot's width, to go from its centre to the corner of its box.
                const double a = -pi / 2 + i * 2 * pi / 3;
                c.fillEllipse({m + std::cos(a) * s * 0.18 - s * 0.08, m + std::sin(a) * s * 0.18 - s * 0.08, s * 0.16, s * 0.16}, k);
            }
            break;
        case Glyph::Lens:
            c.strokeEllipse(box.insetBy(s * 0.12, s * 0.12), k, w);
            c.strokeEllipse(box.insetBy(s * 0.28, s * 0.28), k, w * 0.8);
            c.fillEllipse({s * 0.38, s * 0.36, s * 0.08, s * 0.08}, k);
            break;
        case Glyph::Sliders:
            for (int i = 0; i < 3; ++i) {
                // The knobs stand at different places along their lines: (i * 2) % 3 gives 0, 2, 1
                // for the three rows, which puts them at 0.3, 0.7 and 0.5.
                const double y = s * (0.26 + 0.24 * i), knob = s * (0.3 + 0.2 * ((i * 2) % 3));
                c.drawLine({s * 0.14, y}, {s * 0.86, y}, k, w * 0.8, LineCap::Round);
                c.fillEllipse({knob - s * 0.08, y - s * 0.08, s * 0.16, s * 0.16}, k);
            }
            break;
        case Glyph::Relay:
            c.strokeEllipse({s * 0.12, s * 0.56, s * 0.14, s * 0.14}, k, w * 0.8);
            c.strokeEllipse({s * 0.74, s * 0.56, s * 0.14, s * 0.14}, k, w * 0.8);
            // The switch arm leaves the left contact and ends at y = 0.34, above the right
            // contact, which starts at 0.56. The contact is drawn open in every case:
            // "relay_alarmout_on" and "relay_alarmout_off" differ only in colour.
            c.drawLine({s * 0.25, s * 0.6}, {s * 0.72, s * 0.34}, k, w, LineCap::Round);
            c.drawLine({s * 0.04, s * 0.63}, {s * 0.12, s * 0.63}, k, w, LineCap::Round);
            c.drawLine({s * 0.88, s * 0.63}, {s * 0.96, s * 0.63}, k, w, LineCap::Round);
            break;
        case Glyph::Door:
            c.strokeRect({s * 0.24, s * 0.12, s * 0.52, s * 0.76}, k, w);
            c.fillEllipse({s * 0.6, s * 0.48, s * 0.08, s * 0.08}, k);
            c.drawLine({s * 0.12, s * 0.88}, {s * 0.88, s * 0.88}, k, w, LineCap::Round);
            break;
        case Glyph::Lock:
            // param 1: closed (armed)
            c.strokeRoundedRect({s * 0.2, s * 0.44, s * 0.6, s * 0.42}, s * 0.06, k, w);
            c.beginPath();
            if (icon.param) {
                // Closed, the shackle's half circle is centred on the top edge of the body at y =
                // 0.44, so both its ends rest on the body, at x = 0.32 and 0.68.
                c.arc({m, s * 0.44}, s * 0.18, pi, 2 * pi);
            } else {
                // Open, the shackle is moved right and up. Its right end hangs free at (0.86,
                // 0.34), and the left end, at x = 0.5, is joined to the body by the short leg
                // below. The moveTo begins that leg as a separate piece, so no line is drawn back
                // across from the right end.
                c.arc({s * 0.68, s * 0.34}, s * 0.18, pi, 2 * pi);
                c.moveTo({s * 0.5, s * 0.34});
                c.lineTo({s * 0.5, s * 0.44});
            }
            stroke();
            c.fillEllipse({m - s * 0.05, s * 0.58, s * 0.1, s * 0.1}, k);
            break;
        case Glyph::Siren:
            c.beginPath();
            c.moveTo({s * 0.26, s * 0.74});
            c.lineTo({s * 0.26, s * 0.5});
            // The arc begins at x = 0.5 - 0.24 = 0.26, exactly where the left wall ends, and
            // finishes at 0.74 above the right wall. Walls and dome thus form one outline that is
            // stroked once.
            c.arc({m, s * 0.5}, s * 0.24, pi, 2 * pi);
            c.lineTo({s * 0.74, s * 0.74});
            stroke();
            c.drawLine({s * 0.14, s * 0.8}, {s * 0.86, s * 0.8}, k, w, LineCap::Round);
            c.drawLine({m, s * 0.06}, {m, s * 0.14}, k, w, LineCap::Round);
            c.drawLine({s * 0.12, s * 0.24}, {s * 0.19, s * 0.3}, k, w, LineCap::Round);
            c.drawLine({s * 0.88, s * 0.24}, {s * 0.81, s * 0.3}, k, w, LineCap::Round);
            break;
        // The width here is a fixed 1 and not a share of s, so a larger picture gets a longer line
        // but not a thicker one.
        case Glyph::Line:
            // param 0: vertical, 1: horizontal; hairline across the middle
            if (icon.param == 0) c.drawLine({m, s * 0.1}, {m, s * 0.9}, k, 1);
            else c.drawLine({s * 0.1, m}, {s * 0.9, m}, k, 1);
            break;
        case Glyph::Fill: c.fillRect(box, k); break;
        // Nothing is drawn for these. Image::named sends a Numbered entry elsewhere before this
        // point, and for Transparent the untouched canvas is the picture.
        case Glyph::Numbered:
        case Glyph::Transparent:
            break;
    }
}

// A full picture for the image scroller: a coloured field with its number.
Image numberedPicture(int n, double scale) {
    // The size is fixed at 320 by 284 points, whatever the icon says. The gradient below covers
    // that whole area before the number is written over it.
    BitmapContext ctx({320, 284}, scale, true);
    static const Color colors[] = {Color::rgb255(70, 110, 160), Color::rgb255(90, 150, 90), Color::rgb255(170, 110, 60)};
    Canvas& c = ctx.canvas();
    // The three colours repeat: pictures 1 and 4 both take the first. The number must be 1 or
    // more, since 0 would give the index -1 and read outside the array.
    c.fillLinearGradient({0, 0, 320, 284}, {0, 0}, {320, 284}, {colors[(n - 1) % 3], Color::gray(0.15)});
    c.drawText(std::to_string(n), {0, 100, 320, 84}, Font::boldSystem(64), Color::white(), TextAlignment::Center);
    return ctx.makeImage();
}

// The results of Image::named, shared by all threads; the mutex must be held for any access to
// either container. Nothing is ever taken out, so each picture found stays in memory, and a file
// added or changed under resources/images while the program runs isn't noticed for a name already
// asked for.
struct Cache {
    std::mutex mutex;
    // The scale is part of the key because an icon is drawn anew for each one; the same name on a
    // screen with another scale gets its own entry.
    std::map<std::pair<std::string, double>, Image> images;
    // Names with neither a usable file nor a drawing. The scale isn't part of the key, as the
    // search for a name doesn't depend on it. It saves trying the files again on each call and
    // limits the warning to one for each name.
    std::set<std::string> missing;
};

Cache& cache() {
    // Created on the first call and not deleted, so the cache can still be used while other static
    // objects are being destroyed at the end of the program.
    static Cache* c = new Cache;
    return *c;
}

}  // namespace

// Looks in the cache, then for a file, then in table(), barIcon and channelIcon, and stores what
// it finds. An empty name or an unknown one gives an empty Image, so callers must be ready for
// that. Threads may call it at once: the lock is held for the cache only, and the tables are
// constant.
Image Image::named(std::string_view name) {
    if (name.empty()) return {};
    // Read once, so that the lookup, the drawing and the storing all use the same scale even if
    // the screen's changes in between.
    double scale = Screen::main().scale();
    std::string key(name);
    Cache& c = cache();
    {
        // The lock ends with this block, before any file is read or icon drawn, so a slow picture
        // doesn't hold up other threads. Two threads may then make the same picture at the same
        // time; both results are alike and the later one stays in the cache.
        std::lock_guard lock(c.mutex);
        auto it = c.images.find({key, scale});
        if (it != c.images.end()) return it->second;
        if (c.missing.count(key)) return {};
    }
    Image img;
    // A file first: the exact name, then with ".png", then at two pixels a point.
    for (const std::string& file : {key, key + ".png", key + "@2x.png"}) {
        // Such names are not looked up as files, so the path built below stays under the images
        // folder. Leaving the loop is enough: all three candidates start with the same key, so the
        // others would be refused as well. The name can still match a drawn icon.
        if (file.find("..") != std::string::npos || file.find('/') == 0) break;
        std::string path = resourcePath("images/" + file);
        // Opened only to learn whether the file is there and readable, and closed at once;
        // Image::load gets the path, not the handle, and is called only for candidates that
        // passed.
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            img = Image::load(path);
            // A file that opens but gives no image doesn't end the search: the next candidate is
            // tried, and after the last one the drawn icon takes its place.
            if (img) break;
        }
    }
    if (!img) {
        auto& t = table();
        auto it = t.find(key);
        // A place for an icon put together on the spot by barIcon or channelIcon, since found has
        // to point at something that lasts until the drawing is done. The values set here are
        // never drawn: found points at it only after one of the two has filled it.
        Icon bar{Glyph::Transparent, 0};
        // Holds the digits that bar.text points at after channelIcon. It has to live in this
        // block, beside bar, so that the pointer is still good when drawIcon reads the letters.
        std::string digits;
        // The order decides who wins: the full table, then the feature bar with its suffixes, then
        // the channel numbers. "ch5" is in neither table and ends in no look suffix, so
        // channelIcon makes a badge with "5"; "4ch" is found in the first table as a layout.
        const Icon* found = it != t.end() ? &it->second
                            : (barIcon(key, bar) || channelIcon(key, bar, digits)) ? &bar
                                                                                   : nullptr;
        if (found) {
            const Icon& icon = *found;
            // This has to be tested before the canvas is made: the Numbered entries have size 0,
            // and numberedPicture makes a canvas of its own.
            if (icon.glyph == Glyph::Numbered) {
                img = numberedPicture(icon.param, scale);
            } else {
                BitmapContext ctx({icon.size, icon.size}, scale);
                // The icon is drawn in points with its own size as the side, matching the canvas
                // just made; the screen's scale is given to the context only and doesn't enter the
                // shapes.
                drawIcon(ctx.canvas(), icon, icon.size);
                img = ctx.makeImage();
            }
        }
    }
    // Taken a second time, for the writes below. The first lock has been released by now, which
    // matters because a std::mutex must not be locked again by the thread that holds it.
    std::lock_guard lock(c.mutex);
    if (!img) {
        // The second member of the result is true only for the call that really added the name, so
        // the warning comes once even when several threads miss the same name together.
        if (c.missing.insert(key).second) vm_log_warning("???Image::named: no picture named \"%s\"", key.c_str());
        return {};
    }
    // Keep the name, so a test can ask which picture a view shows.
    Image named = detail::makeImage(img.pixelWidth(), img.pixelHeight(), img.scale(),
                                    std::vector<uint8_t>(img.bytes(), img.bytes() + size_t(img.stride()) * img.pixelHeight()),
                                    img.isOpaque(), key);
    // Makes the entry, or replaces the one another thread stored in the meantime. What is stored
    // is the copy that carries the name, so this first call and later ones from the cache return
    // pictures that both know what they are called.
    c.images[{key, scale}] = named;
    return named;
}

}  // namespace kit
