// Simplified Chinese, the program's language.
#include "words/words.hpp"

#include <array>
#include <cstddef>

namespace words {
namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(Word::count_)> zh_cn = {
    "未连接",                                 // not_connected
    "正在连接",                               // connecting
    "已连接",                                 // connected
    "连接中断",                               // connection_lost
    "令牌被拒绝",                             // token_refused
    "代理拒绝连接",                           // proxy_refused_short
    "代理服务器拒绝了连接（HTTP {1}）",       // proxy_refused
    "证书不受信任",                           // certificate_untrusted_short
    "服务器的证书不受信任：指纹 {1}",         // certificate_untrusted
    "证书已变更",                             // certificate_changed_short
    "服务器证书已变更：原指纹 {1}，现指纹 {2}",  // certificate_changed
    "{1} 秒后重连",                           // reconnect_in
    "（未配置服务器）",                       // no_server
    "未配置服务器 · 模拟数据",                // no_server_demo
    "无法获取消息",                           // fetch_failed
    "无法连接服务器：{1}",                    // cannot_reach_server
    "删除失败：无法连接服务器",               // delete_cannot_reach
    "删除失败：令牌无权删除（HTTP {1}）",     // delete_not_allowed
    "删除失败：HTTP {1}",                     // delete_failed_status
    "消息已不存在（已被删除）",               // message_already_gone
    "应用已不存在",                           // app_already_gone
    "这些是模拟数据，不在服务器上，无法删除",  // demo_cannot_delete
    "无法开始删除：系统没有可用的线程",       // delete_no_thread
    "清空失败：{1}",                          // clear_failed
    "{1} 条新消息",                           // new_messages
    "刚刚",                                   // just_now
    "{1} 分钟前",                             // minutes_ago
    "{1} 小时前",                             // hours_ago
    "昨天 {1}",                               // yesterday_at
    "{1}月{2}日",                             // month_day
    "{1}月{2}日 {3}",                         // month_day_at
    "{1}年{2}月{3}日",                        // year_month_day
    "{1}年{2}月{3}日 {4}",                    // exact_time
    "时间未知",                               // unknown_time
};

// A word added to the enumeration without its text here would show as nothing.
constexpr bool all_present() {
    for (auto t : zh_cn)
        if (t.empty()) return false;
    return true;
}
static_assert(all_present(), "every word has its Simplified Chinese text");

}  // namespace

std::string_view text(Word w) {
    const auto i = static_cast<std::size_t>(w);
    return i < zh_cn.size() ? zh_cn[i] : std::string_view();
}

}  // namespace words
