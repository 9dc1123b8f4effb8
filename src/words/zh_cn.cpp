// Simplified Chinese, the program's language.
#include "words/words.hpp"

#include <array>
#include <cstddef>

namespace words {
namespace {

// Entries are found by position alone: the value of a `Word` is its index, so `connecting`, with
// value 1, gets the second line. The order here must therefore match the enumeration exactly; the
// names at the line ends are only comments and nothing compares them. A word inserted in the
// middle of the enumeration with its text put at the end here would still compile, yet every word
// from the insertion point on would show a wrong text. Marks are chosen by number, so a sentence
// may place "{2}" before "{1}" if its grammar wants that.
constexpr std::array<std::string_view, static_cast<std::size_t>(Word::count_)> zh_cn = {
    "未连接",                                                       // not_connected
    "正在连接",                                                     // connecting
    "已连接",                                                       // connected
    "连接中断",                                                     // connection_lost
    "令牌被拒绝",                                                   // token_refused
    "代理拒绝连接",                                                 // proxy_refused_short
    "代理服务器拒绝了连接（HTTP {1}）",                             // proxy_refused
    "证书不受信任",                                                 // certificate_untrusted_short
    "服务器的证书不受信任：指纹 {1}",                               // certificate_untrusted
    "证书已变更",                                                   // certificate_changed_short
    "服务器证书已变更：原指纹 {1}，现指纹 {2}",                     // certificate_changed
    "{1} 秒后重连",                                                 // reconnect_in
    "（未配置服务器）",                                             // no_server
    "未配置服务器 · 模拟数据",                                      // no_server_demo
    "无法获取消息",                                                 // fetch_failed
    "无法连接服务器：{1}",                                          // cannot_reach_server
    "删除失败：无法连接服务器",                                     // delete_cannot_reach
    "删除失败：令牌无权删除（HTTP {1}）",                           // delete_not_allowed
    "删除失败：HTTP {1}",                                           // delete_failed_status
    "消息已不存在（已被删除）",                                     // message_already_gone
    "应用已不存在",                                                 // app_already_gone
    "这些是模拟数据，不在服务器上，无法删除",                       // demo_cannot_delete
    "无法开始删除：系统没有可用的线程",                             // delete_no_thread
    "清空失败：{1}",                                                // clear_failed
    "{1} 条新消息",                                                 // new_messages
    "刚刚",                                                         // just_now
    "{1} 分钟前",                                                   // minutes_ago
    "{1} 小时前",                                                   // hours_ago
    "昨天 {1}",                                                     // yesterday_at
    "{1}月{2}日",                                                   // month_day
    "{1}月{2}日 {3}",                                               // month_day_at
    "{1}年{2}月{3}日",                                              // year_month_day
    "{1}年{2}月{3}日 {4}",                                          // exact_time
    "时间未知",                                                     // unknown_time
    "地址无效：请填写以 http:// 或 https:// 开头的服务器地址",      // setup_invalid_address
    "无法连接到该地址：请检查地址和网络",                           // setup_unreachable
    "代理服务器拒绝了连接：请检查代理设置和代理密码",               // setup_proxy_refused
    "证书不受系统信任：请核对下面的证书，无误后选择“信任此证书”",   // setup_certificate_untrusted
    "服务器证书已变更：只有确知是你自己更换了证书，才信任新证书",   // setup_certificate_changed
    "该地址不是 Gotify 服务器",                                     // setup_not_gotify
    "Gotify 服务器状态异常，请稍后再试",                            // setup_unhealthy
    "用户名或密码错误",                                             // setup_bad_credentials
    "客户端令牌被服务器拒绝",                                       // setup_token_rejected
    "服务器返回了意外的错误，请稍后再试",                           // setup_server_error
    "已取消",                                                       // setup_cancelled
    "此地址未加密（http）：令牌将以明文在网络上传输",               // plain_http_warning
    "无法开始检查服务器，请重试",                                   // check_could_not_start
    "无法保存配置文件：{1}",                                        // config_save_failed
    "该服务器已添加（{1}）：请编辑现有的服务器，或在其中重新登录",  // server_already_added
    "该服务器已不在配置中",                                         // server_gone
    "测试连接失败：{1}",                                            // test_failed
    "{1}。可在“编辑”中核对并信任证书",                              // test_failed_certificate
    "无法保存设置：{1}",                                            // settings_save_failed
    "新消息：{1}",                                                  // tray_unread
    "打开",                                                         // menu_open
    "暂停通知",                                                     // menu_pause
    "设置...",                                                      // menu_settings
    "重新连接",                                                     // menu_reconnect
    "退出",                                                         // menu_quit
    "打开链接",                                                     // open_link
    "Norvane 测试通知",                                             // test_balloon_title
    "桌面通知工作正常，新消息会这样提醒你。",                       // test_balloon_body
    "桌面通知已关闭，请先在设置中打开“启用桌面通知”。",             // notifications_off_note
    "通知已暂停，请在托盘菜单中取消“暂停通知”。",                   // notifications_paused_note
    "系统托盘不可用，无法显示桌面通知。",                           // no_tray_note
    "已发送测试通知，请留意屏幕角落。",                             // test_sent_note
    "消息历史文件已损坏，已另存并重新建立",                         // history_set_aside
};

// A word added to the enumeration without its text here would show as nothing.
constexpr bool all_present() {
    // The array's size comes from `count_`, not from the number of lines written, so missing lines
    // leave default, empty views at the end. The loop visits those too: with one line forgotten
    // anywhere, the later texts move up by one and the last entry is empty.
    for (auto t : zh_cn)
        if (t.empty()) return false;
    return true;
}
// Stops the build when a text is missing or written as "". Surplus lines are already refused by
// the array's fixed size. Two texts in swapped places pass both checks, so the order still has to
// be compared by eye.
static_assert(all_present(), "every word has its Simplified Chinese text");

}  // namespace

// The view points into a string literal, so it stays valid for the whole run and callers may keep
// it without copying. Marks come back untouched; a text that has them needs `fill` before a user
// sees it.
std::string_view text(Word w) {
    // The conversion is unsigned, so a negative value forced into a `Word` becomes a huge index
    // and fails the bound below as well.
    const auto i = static_cast<std::size_t>(w);
    // `count_` equals the table's size, so it is the first value out of range and yields an empty
    // view instead of a read past the end. `fill` then has nothing to copy and returns an empty
    // string.
    return i < zh_cn.size() ? zh_cn[i] : std::string_view();
}

}  // namespace words
