// Plain helpers shared by the application and the libraries: web-server-id capability tables,
// resolution names, the reentrant tokenizer, URL-safe Base64, the live audio packet list,
// mu-law expansion, calendar arithmetic from 1900 and account-name/password syntax.
// Every function except the packet list is a pure function of its arguments and may be called
// from any thread.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <string_view>

namespace compat {

// One buffer of the audio packet list. The list owns `data`.
struct _Node {
    _Node* next;
    unsigned char* data;
    int32_t length;   // bytes of valid data, set by the list's user
    int32_t capsize;  // size of `data`
};

// The audio packet list of one live audio output. `lock` guards head, tail and capacity;
// `cur` and `count` belong to the list's user, who guards them with its own lock.
// After the last node is taken, `tail` still names it: push starts afresh on a null head.
struct _List {
    _Node* head;
    _Node* tail;
    _Node* cur;
    int32_t capacity;  // nodes that buffer_queue_add has put into the list
    int32_t count;
    pthread_mutex_t lock;
};

// Characters as the user counts them: UTF-8 sequences, not bytes.
size_t characterCount(std::string_view text);

}  // namespace compat

extern "C" {

// --- Capability predicates over the web-server id a device reports at login.
// Answers are 1/0 unless a value is stated.
int server_family(uint16_t id);            // 1..4, else 0
int server_live_channel_path(uint16_t id);
int server_login_mode2(uint16_t id);
int server_is_dvr(uint16_t id);
int server_is_jpeg_stream(uint16_t id);
int server_is_jpeg_dvr(uint16_t id);
int server_video_channels(uint16_t id);    // 16, 8, 4, else 1
int server_audio_channels(uint16_t id);    // 4, 2, 1, else 0
int server_vga_resolutions(uint16_t id);
int product_code_is_cga(char ch);
int server_has_audio(uint16_t id);
int server_camera_ptz(uint16_t id);
int server_default_h264(uint16_t id);
int server_ptz_reduced(uint16_t id);
int ptz_type_supported(int type);
int server_display_osd(uint16_t id);
int server_multi_login(uint16_t id);
int server_not_supported(uint16_t id);     // always 0
int server_is_ipcam(uint16_t id);
int server_is_dome(uint16_t id);
int server_has_talk(uint16_t id);
int server_has_timestamp(uint16_t id);
int server_jpeg_decode_mode(uint16_t id);  // 3 or 6

// --- Resolution codes 1..19 (0 = unknown).
int resolution_code_from_name(const char* name);  // exact, lower-case names only
const char* resolution_name_upper(int code);      // null outside 1..19
const char* resolution_name_lower(int code);      // null outside 1..19
int resolution_code_from_size(int width, int height);
// 1 when the comma-separated `list` names `code` ("720p"/"hd720p" and "1080p"/"hd1080p" are
// synonyms), else 0.
int resolution_list_contains(int code, const char* list);

// --- Text.
// Reentrant splitter: pass the text on the first call and null afterwards; `state` carries the
// position. Runs of separators count as one, so empty tokens never occur. The text is changed
// in place (each ending separator becomes NUL). Returns null, and sets *state to null, at the end.
char* next_token(char* text, const char* separators, char** state);

// URL-safe Base64: alphabet A-Z a-z 0-9 '*' '-', pad '_'.
// `capacity` counts the terminating NUL; 0 and nothing written when it is below
// 4 * ceil(length / 3) + 1, else 1.
int safe_base64_encode(const unsigned char* source, int length, char* destination, int capacity);
int safe_base64_value(char ch);  // 0..63, or -1
// Decodes one group of four characters into `out` (room for 3); answers the bytes written.
int safe_base64_decode_quad(const char* group, unsigned char* out);
// Skips characters outside the alphabet and the pad (line breaks, blanks, '='); stops after the
// first group that yields fewer than three bytes. Answers the bytes written, or -1 when they
// would exceed `capacity` (the bytes that fitted stay written).
int safe_base64_decode(const char* text, unsigned char* destination, int capacity);

// --- Audio packet list. A null list is tolerated everywhere.
compat::_List* buffer_queue_create(void);                       // null when memory is short
int buffer_queue_destroy(compat::_List* list);                  // frees every node; 1
int buffer_queue_free_head(compat::_List* list);                // 1 freed, 0 empty
compat::_Node* buffer_queue_pop(compat::_List* list);           // caller owns the node
int buffer_queue_push(compat::_List* list, compat::_Node* node);  // 1
// Appends a new node with a zeroed buffer of `size` bytes and raises `capacity`; 0 (list
// unchanged) when memory is short or `size` is negative.
int buffer_queue_add(compat::_List* list, int size);

// --- Audio, calendar, rounding, geometry.
int16_t ulaw_to_linear(unsigned char byte);  // ITU-T G.711 mu-law, -32124..32124
// ITU-T G.711 mu-law with bias 132 and clipping at 32,635: 0 -> 0xFF, -1 -> 0x7F, 32767 -> 0x80.
unsigned char linear_to_ulaw(int16_t sample);

// Full calendar year, month 1..12; the day is not checked against the month's length.
int datetime_is_valid(int year, int month, int day, int hour, int minute, int second);
// 1 when the first moment is later, -1 when earlier, 0 when equal.
int datetime_compare(int year1, int month1, int day1, int hour1, int minute1, int second1,
                     int year2, int month2, int day2, int hour2, int minute2, int second2);
// The next three count `year` from 1900 and `month` from 0; days_in_month answers 0 for a
// month outside 0..11. Years up to 1752 use the Julian leap rule.
int days_in_month(int year, int month);
int64_t seconds_since_1900(int year, int month, int day, int hour, int minute, int second);
// `seconds` >= 0.
void datetime_from_seconds_since_1900(int64_t seconds, int* year, int* month, int* day, int* hour,
                                      int* minute, int* second);
// The UTC wall-clock reading expressed as if it were local standard time (epoch seconds less
// the zone's standard offset east of UTC): the stamp kept in database rows.
int64_t current_utc_time(void);

// Nearest integer, halves away from zero; saturates outside the 32-bit range, NaN gives 0.
int32_t round_half_away(float value);
double point_distance(double x1, double y1, double x2, double y2);

// --- Account-name and password syntax.
// Applies each rule whose bit is set in `rules` (1: at least 6 characters, 3: not "admin" in any
// case, 4: an upper-case letter, 5: a lower-case letter, 6: a digit, 7: one of ][,.~!@$%^*+=();_).
// 0 when all pass, else 2209.
int verify_syntax_string(const char* text, int rules);
// Level 0: rules 1 and 3 (user names); level 1: rules 1, 4-7 (passwords); other levels give 0.
// 1 when the text passes.
int check_password_syntax(const char* text, int level);

}  // extern "C"
