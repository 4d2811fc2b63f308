#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "collect/collection_run.h"

namespace varnelo {

// How the end of a run that went through all its city lines is told: "采集完成" only when no page
// failed; "采集结束：N 页失败" when some did (with "（可继续采集）" when the collection is kept and
// can ask them again); "采集失败：没有一个页面得到应答（reason）" when every page failed.
std::string EndingText(const RunTally& tally, const std::vector<FailedPage>& failedPages,
                       bool continuable);

// Why a page failed, in the words a Chinese user expects: the
// usual network failures by name (无法解析域名, 无法连接服务器, 连接超时, 安全连接
// 失败, 服务器错误 503, 应答无法读取, ...), anything else as a network error with
// the exchange's own text.
std::string ChineseReason(std::string_view reason);

}  // namespace varnelo
