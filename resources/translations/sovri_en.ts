<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Localizable</name>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>当前智能服务不支持自动词典学习</source>
        <translation>The current AI service does not support automatic dictionary learning</translation>
    </message>
    <message>
        <source>当前智能服务没有配置远程模型运行时</source>
        <translation>The current AI service has no remote model runtime configured</translation>
    </message>
    <message>
        <source>无法使用所选麦克风（%1）</source>
        <translation>Cannot use the selected microphone (%1)</translation>
    </message>
    <message>
        <source>没有可用的麦克风输入格式</source>
        <translation>No usable microphone input format</translation>
    </message>
    <message>
        <source>所选麦克风当前不可用</source>
        <translation>The selected microphone is currently unavailable</translation>
    </message>
    <message>
        <source>语音资源已准备</source>
        <translation>Speech resources are ready</translation>
    </message>
    <message>
        <source>远程模型运行时尚未配置</source>
        <translation>The remote model runtime is not configured yet</translation>
    </message>
    <message>
        <source>远程模型配置缺失</source>
        <translation>The remote model configuration is missing</translation>
    </message>
    <message>
        <source>翻译需要启用 AI</source>
        <translation>Translation requires AI to be enabled</translation>
    </message>
    <message>
        <source>本地模型没有生成有效内容</source>
        <translation>The local model produced no usable text</translation>
    </message>
    <message>
        <source>远程模型没有生成有效内容</source>
        <translation>The remote model produced no usable text</translation>
    </message>
    <message>
        <source>自动词典学习需要启用 AI</source>
        <translation>Automatic dictionary learning requires AI to be enabled</translation>
    </message>
    <message>
        <source>本地基础处理已就绪</source>
        <translation>Basic on-device processing is ready</translation>
    </message>
    <message>
        <source>翻译需要完成本地语言模型下载</source>
        <translation>Translation requires the local language model to finish downloading</translation>
    </message>
    <message>
        <source>需要开启%1权限</source>
        <translation>%1 permission is required</translation>
    </message>
    <message>
        <source>语音识别暂不可用：%1</source>
        <translation>Speech recognition is unavailable: %1</translation>
    </message>
    <message>
        <source>文本写入失败：%1</source>
        <translation>Text insertion failed: %1</translation>
    </message>
    <message>
        <source>本地数据处理失败：%1</source>
        <translation>Local data processing failed: %1</translation>
    </message>
    <message>
        <source>本地模型暂不可用：%1</source>
        <translation>The local model is unavailable: %1</translation>
    </message>
    <message>
        <source>远程模型暂不可用：%1</source>
        <translation>The remote model is unavailable: %1</translation>
    </message>
    <message>
        <source>设备端翻译暂不可用：%1</source>
        <translation>On-device translation is unavailable: %1</translation>
    </message>
    <message>
        <source>选中文字最多支持 %1 字符，请缩小选区后重试</source>
        <translation>The selection can be at most %1 characters; select less text and try again</translation>
    </message>
    <message>
        <source>没有识别到语音</source>
        <translation>No speech was recognised</translation>
    </message>
    <message>
        <source>为保护敏感信息，密码输入框中已停用语音输入</source>
        <translation>Voice input is disabled in password fields to protect sensitive information</translation>
    </message>
    <message>
        <source>（原文件已移至 %1）</source>
        <translation> (the original file was moved to %1)</translation>
    </message>
    <message>
        <source>旧数据路径不是目录：</source>
        <translation>The old data path is not a folder: </translation>
    </message>
    <message>
        <source>新旧数据存在内容冲突，迁移已安全停止；恢复报告：</source>
        <translation>The old and new data conflict, so the migration stopped safely; recovery report: </translation>
    </message>
    <message>
        <source>另一个 Sovri 数据迁移仍在进行：</source>
        <translation>Another Sovri data migration is still in progress: </translation>
    </message>
    <message>
        <source>数据迁移日志无法验证：</source>
        <translation>The data migration journal cannot be verified: </translation>
    </message>
    <message>
        <source>数据迁移回执无法验证：</source>
        <translation>The data migration receipt cannot be verified: </translation>
    </message>
    <message>
        <source>数据迁移需要人工恢复：</source>
        <translation>The data migration needs manual recovery: </translation>
    </message>
    <message>
        <source>旧数据目录与新数据目录必须位于同一个 Application Support 父目录</source>
        <translation>The old and new data folders must share the same parent data folder</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>迁移回执完成后旧数据根再次出现；请先确认旧版应用已经退出</source>
        <translation>The old data folder reappeared after the migration was completed; make sure the old version of the app has quit</translation>
    </message>
    <message>
        <source>发现没有事务日志的 staging 目录：</source>
        <translation>Found a staging folder without a transaction journal: </translation>
    </message>
    <message>
        <source>staging 目录的文件系统身份发生变化</source>
        <translation>The file system identity of the staging folder changed</translation>
    </message>
    <message>
        <source>目标目录的文件系统身份发生变化</source>
        <translation>The file system identity of the destination folder changed</translation>
    </message>
    <message>
        <source>整根迁移缺少目录文件系统身份</source>
        <translation>The whole-folder migration lacks the folders&apos; file system identities</translation>
    </message>
    <message>
        <source>事务目录数量异常；保留 source、staging 与 destination 供人工检查</source>
        <translation>Unexpected number of transaction folders; source, staging and destination are kept for manual inspection</translation>
    </message>
    <message>
        <source>事务目录的文件系统身份与日志不一致：</source>
        <translation>The file system identity of a transaction folder does not match the journal: </translation>
    </message>
    <message>
        <source>回滚失败：</source>
        <translation>Rollback failed: </translation>
    </message>
    <message>
        <source>；原始错误：</source>
        <translation>; original error: </translation>
    </message>
    <message>
        <source>自动回滚无法确认唯一数据根；原始错误：</source>
        <translation>The automatic rollback cannot determine a single data folder; original error: </translation>
    </message>
    <message>
        <source>并存目录迁移日志的模式或目录身份字段无效</source>
        <translation>The mode or folder identity fields of the side-by-side migration journal are invalid</translation>
    </message>
    <message>
        <source>reconcile move 的源或目标状态已经变化：</source>
        <translation>The source or destination of a reconcile move has changed: </translation>
    </message>
    <message>
        <source>reconcile 去重前内容发生变化：</source>
        <translation>Content changed before the reconcile de-duplication: </translation>
    </message>
    <message>
        <source>reconcile 完成后旧数据根仍包含文件：</source>
        <translation>The old data folder still contains files after reconciling: </translation>
    </message>
    <message>
        <source>文件类型不同</source>
        <translation>The file types differ</translation>
    </message>
    <message>
        <source>同名内容不同</source>
        <translation>Same name, different content</translation>
    </message>
    <message>
        <source>暂不支持的文件类型</source>
        <translation>Unsupported file type</translation>
    </message>
    <message>
        <source>无法读取系统密钥环中的 API 密钥，本次以空密钥继续：%1</source>
        <translation>Cannot read the API key from the system keyring; continuing with an empty key this time: %1</translation>
    </message>
    <message>
        <source>API 密钥未能移入系统密钥环，暂留在原设置文件中：%1</source>
        <translation>The API key could not be moved into the system keyring and stays in the settings file for now: %1</translation>
    </message>
    <message>
        <source>API 密钥已移入系统密钥环，但设置文件未能改写：%1</source>
        <translation>The API key was moved into the system keyring, but the settings file could not be rewritten: %1</translation>
    </message>
    <message>
        <source>其他设置已保存，但未能从系统密钥环中删除 API 密钥：%1</source>
        <translation>The other settings were saved, but the API key could not be deleted from the system keyring: %1</translation>
    </message>
    <message>
        <source>其他设置已保存，但 API 密钥无法存入系统密钥环，未被保留：%1</source>
        <translation>The other settings were saved, but the API key could not be stored in the system keyring and was not kept: %1</translation>
    </message>
    <message>
        <source>无法连接系统密钥环（Secret Service）：%1</source>
        <translation>Cannot connect to the system keyring (Secret Service): %1</translation>
    </message>
    <message>
        <source>系统密钥环拒绝了访问：%1</source>
        <translation>The system keyring denied access: %1</translation>
    </message>
    <message>
        <source>系统密钥环操作失败：%1</source>
        <translation>The system keyring operation failed: %1</translation>
    </message>
    <message>
        <source>CSV 文件为空</source>
        <translation>The CSV file is empty</translation>
    </message>
    <message>
        <source>CSV 文件中没有可导入的词条</source>
        <translation>The CSV file has no entries to import</translation>
    </message>
    <message>
        <source>无法写入模型文件：%1</source>
        <translation>Cannot write the model file: %1</translation>
    </message>
    <message>
        <source>模型下载地址不安全，已拒绝连接</source>
        <translation>The model download address is not secure; the connection was refused</translation>
    </message>
    <message>
        <source>模型仓库无法访问（HTTP %1）</source>
        <translation>The model repository cannot be reached (HTTP %1)</translation>
    </message>
    <message>
        <source>无法连接模型仓库，请检查网络</source>
        <translation>Cannot connect to the model repository; check your network</translation>
    </message>
    <message>
        <source>模型仓库的文件列表无法读取</source>
        <translation>The model repository&apos;s file list cannot be read</translation>
    </message>
    <message>
        <source>模型仓库含有不安全的文件路径</source>
        <translation>The model repository contains an unsafe file path</translation>
    </message>
    <message>
        <source>模型下载中断，请检查网络后继续下载</source>
        <translation>The model download was interrupted; check your network and resume the download</translation>
    </message>
    <message>
        <source>模型文件校验失败，已删除下载的内容</source>
        <translation>The model file failed verification; the downloaded data was deleted</translation>
    </message>
    <message>
        <source>模型文件无法下载（HTTP %1）</source>
        <translation>The model file cannot be downloaded (HTTP %1)</translation>
    </message>
    <message>
        <source>本地模型文件无法加载</source>
        <translation>The local model file cannot be loaded</translation>
    </message>
    <message>
        <source>输入内容过长，超出了本地模型的上下文</source>
        <translation>The input is too long for the local model&apos;s context</translation>
    </message>
    <message>
        <source>本地模型缺少对话模板</source>
        <translation>The local model has no chat template</translation>
    </message>
    <message>
        <source>本地模型的对话模板无法使用</source>
        <translation>The local model&apos;s chat template cannot be used</translation>
    </message>
    <message>
        <source>本地模型生成失败</source>
        <translation>The local model failed to generate text</translation>
    </message>
    <message>
        <source>模型仓库中没有 %1 的 GGUF 文件</source>
        <translation>The model repository has no GGUF file for %1</translation>
    </message>
    <message>
        <source>本地模型尚未加载</source>
        <translation>The local model is not loaded yet</translation>
    </message>
    <message>
        <source>本地模型下载已暂停，可继续下载</source>
        <translation>The local model download is paused and can be resumed</translation>
    </message>
    <message>
        <source>模型已缓存在本机，使用时加载</source>
        <translation>The model is cached on this computer and loads when used</translation>
    </message>
    <message>
        <source>首次使用时下载约 3.03 GB 的本地模型</source>
        <translation>Downloads a local model of about 3.03 GB on first use</translation>
    </message>
    <message>
        <source>正在继续下载本地模型</source>
        <translation>Resuming the local model download</translation>
    </message>
    <message>
        <source>正在检查并下载本地模型</source>
        <translation>Checking and downloading the local model</translation>
    </message>
    <message>
        <source>模型已下载，正在加载</source>
        <translation>Model downloaded, loading</translation>
    </message>
    <message>
        <source>正在下载本地模型 · </source>
        <translation>Downloading the local model · </translation>
    </message>
    <message>
        <source>Qwen3.5 4B 已在本机加载</source>
        <translation>Qwen3.5 4B is loaded on this computer</translation>
    </message>
    <message>
        <source>等待下载本地模型</source>
        <translation>Waiting to download the local model</translation>
    </message>
    <message>
        <source>模型已缓存，使用时自动加载</source>
        <translation>The model is cached and loads automatically when used</translation>
    </message>
    <message>
        <source>连接成功</source>
        <translation>Connection succeeded</translation>
    </message>
    <message>
        <source>模型服务地址无效</source>
        <translation>The model service address is invalid</translation>
    </message>
    <message>
        <source>模型服务需要使用 HTTPS；本机 loopback 服务可以使用 HTTP</source>
        <translation>The model service must use HTTPS; a loopback service on this computer may use HTTP</translation>
    </message>
    <message>
        <source>API Key 为空</source>
        <translation>The API key is empty</translation>
    </message>
    <message>
        <source>模型服务拒绝了请求参数</source>
        <translation>The model service rejected the request parameters</translation>
    </message>
    <message>
        <source>API Key 无效或没有访问权限</source>
        <translation>The API key is invalid or has no access</translation>
    </message>
    <message>
        <source>模型账户余额或计费状态不可用</source>
        <translation>The model account&apos;s balance or billing status is not usable</translation>
    </message>
    <message>
        <source>模型名称或服务地址不可用</source>
        <translation>The model name or service address is not available</translation>
    </message>
    <message>
        <source>模型服务请求过于频繁，请稍后重试</source>
        <translation>Too many requests to the model service; try again later</translation>
    </message>
    <message>
        <source>模型服务暂时不可用</source>
        <translation>The model service is temporarily unavailable</translation>
    </message>
    <message>
        <source>模型服务返回了不安全的重定向</source>
        <translation>The model service returned an unsafe redirect</translation>
    </message>
    <message>
        <source>模型服务连接超时</source>
        <translation>The connection to the model service timed out</translation>
    </message>
    <message>
        <source>模型服务返回的数据超出安全上限</source>
        <translation>The model service returned more data than the safe limit</translation>
    </message>
    <message>
        <source>模型服务返回了无法识别的数据</source>
        <translation>The model service returned data that could not be understood</translation>
    </message>
    <message>
        <source>模型服务没有返回有效文本</source>
        <translation>The model service returned no usable text</translation>
    </message>
    <message>
        <source>当前无法连接模型服务</source>
        <translation>Cannot connect to the model service right now</translation>
    </message>
    <message>
        <source>模型请求已取消</source>
        <translation>The model request was cancelled</translation>
    </message>
    <message>
        <source>语音处理速度不足，请缩短本次录音后重试</source>
        <translation>Speech processing cannot keep up; record a shorter take and try again</translation>
    </message>
    <message>
        <source>无法复制麦克风音频</source>
        <translation>Cannot copy the microphone audio</translation>
    </message>
    <message>
        <source>无法连接所选麦克风</source>
        <translation>Cannot connect to the selected microphone</translation>
    </message>
    <message>
        <source>无法协商音频格式</source>
        <translation>Cannot agree on an audio format</translation>
    </message>
    <message>
        <source>无法创建音频格式转换器</source>
        <translation>Cannot create the audio format converter</translation>
    </message>
    <message>
        <source>音频格式转换失败</source>
        <translation>Audio format conversion failed</translation>
    </message>
    <message>
        <source>无法完成音频尾部格式转换</source>
        <translation>Cannot finish converting the end of the audio</translation>
    </message>
    <message>
        <source>无法把结果保存到剪贴板</source>
        <translation>Cannot save the result to the clipboard</translation>
    </message>
    <message>
        <source>文本可能已写入，但原剪贴板内容恢复失败</source>
        <translation>The text may have been inserted, but the previous clipboard contents could not be restored</translation>
    </message>
    <message>
        <source>无法读取当前剪贴板内容</source>
        <translation>Cannot read the current clipboard contents</translation>
    </message>
    <message>
        <source>剪贴板包含无法保存的空项目</source>
        <translation>The clipboard contains an empty item that cannot be saved</translation>
    </message>
    <message>
        <source>剪贴板包含无法完整读取的数据类型</source>
        <translation>The clipboard contains a data type that cannot be read in full</translation>
    </message>
    <message>
        <source>读取期间剪贴板已被其他应用更新</source>
        <translation>Another app changed the clipboard while it was being read</translation>
    </message>
    <message>
        <source>剪贴板状态在写入前发生变化</source>
        <translation>The clipboard changed before it was written</translation>
    </message>
    <message>
        <source>临时剪贴板写入后所有权发生变化，原剪贴板内容可能未恢复</source>
        <translation>Clipboard ownership changed after the temporary contents were written; the previous clipboard contents may not have been restored</translation>
    </message>
    <message>
        <source>无法验证临时剪贴板内容</source>
        <translation>Cannot verify the temporary clipboard contents</translation>
    </message>
    <message>
        <source>临时剪贴板验证失败，原剪贴板内容可能未恢复</source>
        <translation>The temporary clipboard contents failed verification; the previous clipboard contents may not have been restored</translation>
    </message>
    <message>
        <source>临时剪贴板验证期间所有权发生变化，原剪贴板内容可能未恢复</source>
        <translation>Clipboard ownership changed while the temporary contents were being verified; the previous clipboard contents may not have been restored</translation>
    </message>
    <message>
        <source>无法写入临时剪贴板内容</source>
        <translation>Cannot write the temporary clipboard contents</translation>
    </message>
    <message>
        <source>临时剪贴板写入失败，原剪贴板内容可能未恢复</source>
        <translation>Writing the temporary clipboard contents failed; the previous clipboard contents may not have been restored</translation>
    </message>
    <message>
        <source>焦点已离开原输入应用</source>
        <translation>The focus left the original app</translation>
    </message>
    <message>
        <source>当前编辑器不支持修正观察</source>
        <translation>The current editor does not support watching for corrections</translation>
    </message>
    <message>
        <source>焦点已离开原输入框</source>
        <translation>The focus left the original text field</translation>
    </message>
    <message>
        <source>当前编辑器无法绑定刚写入的文本</source>
        <translation>The current editor cannot track the text just inserted</translation>
    </message>
    <message>
        <source>另一项文本写入仍在进行</source>
        <translation>Another text insertion is still in progress</translation>
    </message>
    <message>
        <source>辅助功能</source>
        <translation>Accessibility</translation>
    </message>
    <message>
        <source>焦点已切换到其他应用，结果已保留在历史记录中</source>
        <translation>The focus moved to another app; the result was kept in the history</translation>
    </message>
    <message>
        <source>临时剪贴板已被其他应用更新</source>
        <translation>Another app changed the temporary clipboard contents</translation>
    </message>
    <message>
        <source>无法生成粘贴事件</source>
        <translation>Cannot generate the paste keystroke</translation>
    </message>
    <message>
        <source>无法确认当前输入应用</source>
        <translation>Cannot determine the current app</translation>
    </message>
    <message>
        <source>无法确认当前输入框的焦点状态</source>
        <translation>Cannot determine the focus of the current text field</translation>
    </message>
    <message>
        <source>原输入应用已关闭或无法激活</source>
        <translation>The original app has quit or cannot be activated</translation>
    </message>
    <message>
        <source>原输入应用已激活，但输入焦点尚未恢复</source>
        <translation>The original app was activated, but its input focus has not come back yet</translation>
    </message>
    <message>
        <source>无法确认当前输入应用的进程身份</source>
        <translation>Cannot determine the process of the current app</translation>
    </message>
    <message>
        <source>原输入应用已激活，但尚未成为当前键盘目标</source>
        <translation>The original app was activated, but it does not receive the keyboard yet</translation>
    </message>
    <message>
        <source>当前输入框无法安全执行该操作</source>
        <translation>This action cannot be done safely in the current text field</translation>
    </message>
    <message>
        <source>无法生成键盘事件</source>
        <translation>Cannot generate keyboard events</translation>
    </message>
    <message>
        <source>无法确认当前输入框的安全状态</source>
        <translation>Cannot determine whether the current text field is secure</translation>
    </message>
    <message>
        <source>捕获上下文缺少输入应用身份</source>
        <translation>The captured context does not identify the app</translation>
    </message>
    <message>
        <source>当前输入框已变化，结果已保留在历史记录中</source>
        <translation>The text field changed; the result was kept in the history</translation>
    </message>
    <message>
        <source>当前输入内容已变化，结果已保留在历史记录中</source>
        <translation>The text in the field changed; the result was kept in the history</translation>
    </message>
    <message>
        <source>当前光标或选区已变化，结果已保留在历史记录中</source>
        <translation>The cursor or selection changed; the result was kept in the history</translation>
    </message>
    <message>
        <source>无法确认原选区，结果已保留在历史记录中</source>
        <translation>Cannot confirm the original selection; the result was kept in the history</translation>
    </message>
    <message>
        <source>原选区已变化，结果已保留在历史记录中</source>
        <translation>The original selection changed; the result was kept in the history</translation>
    </message>
    <message>
        <source>焦点已切换，回执操作已停用</source>
        <translation>The focus moved; the follow-up action is disabled</translation>
    </message>
    <message>
        <source>输入内容已经变化，回执操作已停用</source>
        <translation>The text changed; the follow-up action is disabled</translation>
    </message>
    <message>
        <source>当前输入框已变化，回执操作已停用</source>
        <translation>The text field changed; the follow-up action is disabled</translation>
    </message>
    <message>
        <source>该输入框不支持撤销，文字未改动</source>
        <translation>That field has no undo; its text was left as it was</translation>
    </message>
    <message>
        <source>无法启动麦克风录音（%1）</source>
        <translation>Cannot start recording from the microphone (%1)</translation>
    </message>
    <message>
        <source>此听写语言暂不支持</source>
        <translation>This dictation language is not supported yet</translation>
    </message>
    <message>
        <source>语音资源下载中</source>
        <translation>Downloading speech resources</translation>
    </message>
    <message>
        <source>需要准备语音资源</source>
        <translation>Speech resources need to be prepared</translation>
    </message>
    <message>
        <source>不支持语言 </source>
        <translation>Unsupported language </translation>
    </message>
    <message>
        <source>语音资源暂未就绪，请稍后重试。</source>
        <translation>Speech resources are not ready yet. Try again later.</translation>
    </message>
    <message>
        <source>模型仓库中没有 %1</source>
        <translation>The model repository has no %1</translation>
    </message>
    <message>
        <source>应用目录准备失败：%1</source>
        <translation>Preparing the app folders failed: %1</translation>
    </message>
    <message>
        <source>设置文件读取失败，已使用安全默认值。原文件保持不变：%1</source>
        <translation>The settings file could not be read, so safe defaults are in use. The original file was left unchanged: %1</translation>
    </message>
    <message>
        <source>词典读取失败：%1</source>
        <translation>Reading the dictionary failed: %1</translation>
    </message>
    <message>
        <source>历史索引读取失败，录音目录保持不变：%1</source>
        <translation>Reading the history index failed; the recordings folder was left unchanged: %1</translation>
    </message>
    <message>
        <source>历史记录加载失败：%1</source>
        <translation>Loading the history failed: %1</translation>
    </message>
    <message>
        <source>词典保存失败：%1</source>
        <translation>Saving the dictionary failed: %1</translation>
    </message>
    <message>
        <source>词条删除失败：%1</source>
        <translation>Deleting the entry failed: %1</translation>
    </message>
    <message>
        <source>词典导入失败：%1</source>
        <translation>Importing the dictionary failed: %1</translation>
    </message>
    <message>
        <source>无法确认录音索引状态，已保留文件等待下次对账：%1</source>
        <translation>Cannot confirm the state of the recordings index; the files were kept until the next check: %1</translation>
    </message>
    <message>
        <source>登录项迁移需要在系统设置中确认：%1</source>
        <translation>Moving the login item needs your confirmation in the system settings: %1</translation>
    </message>
    <message>
        <source>自动词典保存失败：%1</source>
        <translation>Saving the learned dictionary entries failed: %1</translation>
    </message>
    <message>
        <source>无法完成录音目录清理：%1</source>
        <translation>Cannot finish cleaning up the recordings folder: %1</translation>
    </message>
    <message>
        <source>麦克风测试错误：%1</source>
        <translation>Microphone test error: %1</translation>
    </message>
    <message>
        <source>音频导出失败：%1</source>
        <translation>Exporting the audio failed: %1</translation>
    </message>
    <message>
        <source>快捷键服务启动失败：%1</source>
        <translation>Starting the shortcut service failed: %1</translation>
    </message>
    <message>
        <source>智能处理失败：%1</source>
        <translation>AI processing failed: %1</translation>
    </message>
    <message>
        <source>语音输入失败：%1</source>
        <translation>Voice input failed: %1</translation>
    </message>
    <message>
        <source>设置保存失败：%1；登录启动状态恢复失败：%2</source>
        <translation>Saving the settings failed: %1; restoring the start-at-login state failed: %2</translation>
    </message>
    <message>
        <source>无法删除录音 %1：%2</source>
        <translation>Cannot delete the recording %1: %2</translation>
    </message>
    <message>
        <source>不支持语言 %1</source>
        <translation>Unsupported language %1</translation>
    </message>
    <message>
        <source>正在下载本地模型 · %1%</source>
        <translation>Downloading the local model · %1%</translation>
    </message>
    <message>
        <source>麦克风</source>
        <translation>Microphone</translation>
    </message>
    <message>
        <source>发现新版本</source>
        <translation>A new version is available</translation>
    </message>
    <message>
        <source>Sovri %1 已可下载。</source>
        <translation>Sovri %1 is available to download.</translation>
    </message>
    <message>
        <source>无法检查更新：%1</source>
        <translation>Could not check for updates: %1</translation>
    </message>
    <message>
        <source>Sovri 已是最新版本。</source>
        <translation>Sovri is up to date.</translation>
    </message>
    <message>
        <source>稍后</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>打开发布页面</source>
        <translation>Open Release Page</translation>
    </message>
    <message>
        <source>无法连接更新服务器</source>
        <translation>Could not connect to the update server</translation>
    </message>
    <message>
        <source>连接更新服务器超时</source>
        <translation>The update server did not answer in time</translation>
    </message>
    <message>
        <source>更新服务器返回了错误（HTTP %1）</source>
        <translation>The update server returned an error (HTTP %1)</translation>
    </message>
    <message>
        <source>更新信息过大</source>
        <translation>The update information is too large</translation>
    </message>
    <message>
        <source>更新服务器转到了其他网站，已拒绝</source>
        <translation>The update server redirected to another site; the redirect was refused</translation>
    </message>
    <message>
        <source>更新信息无法读取</source>
        <translation>The update information could not be read</translation>
    </message>
    <message>
        <source>发布页面不是安全的 HTTPS 地址</source>
        <translation>The release page is not a secure HTTPS address</translation>
    </message>
    <message>
        <source>（%1 未被改动，仍是上一次保存的内容）</source>
        <translation> (%1 was not changed and still holds what was last saved)</translation>
    </message>
    <message>
        <source>（%1 未被写入）</source>
        <translation> (%1 was not written)</translation>
    </message>
    <message>
        <source>正在检查语音资源</source>
        <translation>Checking speech resources</translation>
    </message>
    <message>
        <source>正在检查本地模型</source>
        <translation>Checking the local model</translation>
    </message>
    <message>
        <source>原始听写</source>
        <translation>Raw dictation</translation>
    </message>
    <message>
        <source>不使用 AI</source>
        <translation>No AI</translation>
    </message>
    <message>
        <source>AI 润色已开启</source>
        <translation>AI polish on</translation>
    </message>
    <message>
        <source>未配置 API</source>
        <translation>API not set up</translation>
    </message>
    <message>
        <source>本地 AI</source>
        <translation>Local AI</translation>
    </message>
    <message>
        <source>下载中 %1%</source>
        <translation>Downloading %1%</translation>
    </message>
    <message>
        <source>下载已暂停</source>
        <translation>Download paused</translation>
    </message>
    <message>
        <source>正在加载</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>需要重试</source>
        <translation>Needs a retry</translation>
    </message>
    <message>
        <source>未下载</source>
        <translation>Not downloaded</translation>
    </message>
    <message>
        <source>系统麦克风</source>
        <translation>System microphone</translation>
    </message>
    <message>
        <source>词典建议读取失败</source>
        <translation>Dictionary suggestions could not be read</translation>
    </message>
    <message>
        <source>本地数据处理失败</source>
        <translation>Local data could not be processed</translation>
    </message>
    <message>
        <source>快捷键服务启动失败</source>
        <translation>The shortcut service could not start</translation>
    </message>
    <message>
        <source>有快捷键组合已被其他程序占用，Sovri 收不到它。请在设置中换一个组合。</source>
        <translation>Another program holds one of your shortcut combinations, so Sovri does not receive it. Choose a different combination in Settings.</translation>
    </message>
    <message>
        <source>快捷键已停止工作：与显示服务器的连接中断后未能恢复。请重新启动 Sovri。</source>
        <translation>Shortcuts stopped working: the connection to the display server was lost and could not be restored. Please restart Sovri.</translation>
    </message>
    <message>
        <source>无法连接 sway，快捷键在 Wayland 窗口中不起作用。</source>
        <translation>Sovri cannot reach sway, so shortcuts do not work in Wayland windows.</translation>
    </message>
    <message>
        <source>GNOME 会弹出“远程桌面”对话框，询问是否允许 Sovri 输入文字。选择“共享”后，Sovri 才能把结果粘贴到原生窗口；每次启动 Sovri 后会询问一次。</source>
        <translation>GNOME will show a “Remote desktop” dialog asking whether Sovri may type. Choose Share so that Sovri can paste results into native windows; it asks once each time Sovri starts.</translation>
    </message>
    <message>
        <source>这个 GNOME 桌面不能让 Sovri 向原生窗口输入文字，结果已复制到剪贴板，可以按 Ctrl+V 粘贴。</source>
        <translation>This GNOME desktop cannot let Sovri type into native windows. The text is on the clipboard: press Ctrl+V to paste it.</translation>
    </message>
    <message>
        <source>GNOME 没有允许 Sovri 输入文字，结果已复制到剪贴板，可以按 Ctrl+V 粘贴。下次启动 Sovri 时会再次询问。</source>
        <translation>GNOME did not allow Sovri to type, so the text is on the clipboard: press Ctrl+V to paste it. Sovri asks again the next time it starts.</translation>
    </message>
    <message>
        <source>这个桌面不允许 Sovri 向该窗口输入文字</source>
        <translation>This desktop does not let Sovri type into that window</translation>
    </message>
    <message>
        <source>桌面没有允许 Sovri 输入文字</source>
        <translation>The desktop did not allow Sovri to type</translation>
    </message>
    <message>
        <source>与 Wayland 显示服务器的连接中断了，Sovri 会在下次需要时重新连接。</source>
        <translation>The connection to the Wayland compositor was lost. Sovri will reconnect the next time it needs it.</translation>
    </message>
    <message>
        <source>KDE Plasma 不允许 Sovri 输入按键和查看窗口：请从安装的位置启动 Sovri，它的桌面文件为它申请这些权限。</source>
        <translation>KDE Plasma does not let Sovri type keys or see its windows. Start Sovri from where it is installed: its desktop file asks for these permissions.</translation>
    </message>
    <message>
        <source>与 sway 的连接已中断，快捷键在 Wayland 窗口中不再起作用。请重新启动 Sovri。</source>
        <translation>The connection to sway was lost, so shortcuts no longer work in Wayland windows. Please restart Sovri.</translation>
    </message>
    <message>
        <source>快捷键 %1 已在 sway 的配置中另有用途，Sovri 没有占用它。请在设置中换一个组合。</source>
        <translation>The shortcut %1 is already bound in your sway configuration, so Sovri left it alone. Choose a different combination in Settings.</translation>
    </message>
    <message>
        <source>sway 拒绝了快捷键 %1：%2</source>
        <translation>sway refused the shortcut %1: %2</translation>
    </message>
    <message>
        <source>在 GNOME 中，只用修饰键的快捷键（如单独按 Ctrl）只在 X11 应用中有效。要在所有应用中使用，请在设置中改用组合键。</source>
        <translation>On GNOME, a shortcut of modifier keys alone (such as Ctrl by itself) works only in X11 applications. To use it in every application, choose a key combination in Settings.</translation>
    </message>
    <message>
        <source>GNOME 已将快捷键 %1 用于“%2”，Sovri 没有设置它。请在设置中换一个组合。</source>
        <translation>GNOME already uses %1 for “%2”, so Sovri did not set it. Choose a different combination in Settings.</translation>
    </message>
    <message>
        <source>GNOME 的自定义快捷键设置不存在或已被锁定，Sovri 无法在 GNOME 中设置快捷键。</source>
        <translation>GNOME's custom shortcut settings are missing or locked, so Sovri cannot set its shortcuts in GNOME.</translation>
    </message>
    <message>
        <source>单独按一个修饰键的快捷键需要你允许 Sovri 修改 KWin 的设置（kwinrc），才能在 Wayland 应用中使用；在此之前那里只有组合键有效。</source>
        <translation>A shortcut of one modifier key alone works in Wayland applications only once you allow Sovri to change KWin&apos;s settings (kwinrc); until then only key combinations work there.</translation>
    </message>
    <message>
        <source>在 KDE 的 Wayland 会话中，两个修饰键组成的快捷键（例如 Ctrl+Shift）无法使用：KWin 只接受单独一个修饰键。它只在 X11 应用中有效，请换一个组合键。</source>
        <translation>In a KDE Wayland session a shortcut of two modifier keys alone (such as Ctrl+Shift) cannot be used: KWin takes only a single modifier key alone. It works in X11 applications only; choose a key combination instead.</translation>
    </message>
    <message>
        <source>KDE 没有接受你的一个快捷键组合：它已被其他程序或 KDE 自身占用。请在设置中换一个组合。</source>
        <translation>KDE did not accept one of your shortcut combinations: another program or KDE itself already uses it. Choose a different combination in Settings.</translation>
    </message>
    <message>
        <source>KDE 的全局快捷键服务拒绝了 Sovri 的请求，组合键在 Wayland 应用中无效。</source>
        <translation>KDE&apos;s global shortcut service refused Sovri&apos;s request, so key combinations do not work in Wayland applications.</translation>
    </message>
    <message>
        <source>无法写入 KWin 的设置（kwinrc），单独按修饰键的快捷键在 Wayland 应用中无效。</source>
        <translation>KWin&apos;s settings (kwinrc) could not be written, so a modifier key alone does not work as a shortcut in Wayland applications.</translation>
    </message>
    <message>
        <source>这是 Wayland 会话：Sovri 通过 XWayland 运行，快捷键和粘贴只在 X11 应用中有效；在其他应用中，结果会留在剪贴板上，可手动粘贴。</source>
        <translation>This is a Wayland session: Sovri runs through XWayland, so its shortcuts and paste work only in X11 applications; in other applications the result stays on the clipboard for you to paste.</translation>
    </message>
    <message>
        <source>设置保存失败：</source>
        <translation>Settings could not be saved: </translation>
    </message>
    <message>
        <source>正在准备语音资源</source>
        <translation>Preparing speech resources</translation>
    </message>
    <message>
        <source>语音识别暂不可用</source>
        <translation>Speech recognition is unavailable</translation>
    </message>
    <message>
        <source>检测到旧版 Sovri 工程身份仍在运行。请退出旧版后继续使用，以避免两个全局快捷键监听器同时生效。</source>
        <translation>An older Sovri build is still running. Quit it before you go on, so that two global shortcut listeners are never active at once.</translation>
    </message>
    <message>
        <source>请在系统设置的登录项中确认 Sovri，并移除仍显示的旧工程身份条目。</source>
        <translation>Confirm Sovri among your desktop&apos;s startup applications and remove the entry of the older build that still shows there.</translation>
    </message>
    <message>
        <source>旧版 Sovri 工程身份仍在运行。请退出旧版后重新启动 Sovri，以安全迁移本地数据。</source>
        <translation>An older Sovri build is still running. Quit it and start Sovri again so that your local data can be moved safely.</translation>
    </message>
    <message>
        <source>文本写入失败</source>
        <translation>Could not insert the text</translation>
    </message>
    <message>
        <source>没有听到声音</source>
        <translation>No sound was heard</translation>
    </message>
    <message>
        <source>内容已复制到剪贴板</source>
        <translation>The text was copied to the clipboard</translation>
    </message>
    <message>
        <source>开始听写</source>
        <translation>Start Dictation</translation>
    </message>
    <message>
        <source>开始翻译</source>
        <translation>Start Translation</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>打开 Sovri</source>
        <translation>Open Sovri</translation>
    </message>
    <message>
        <source>退出 Sovri</source>
        <translation>Quit Sovri</translation>
    </message>
    <message>
        <source>检查更新…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message>
        <source>Sovri，正在听写</source>
        <translation>Sovri, dictating</translation>
    </message>
    <message>
        <source>Sovri，正在处理</source>
        <translation>Sovri, processing</translation>
    </message>
    <message>
        <source>Sovri，需要处理</source>
        <translation>Sovri needs attention</translation>
    </message>
    <message>
        <source>Sovri，空闲</source>
        <translation>Sovri, idle</translation>
    </message>
    <message>
        <source>粘贴上次结果</source>
        <translation>Paste Last Result</translation>
    </message>
    <message>
        <source>正在翻译</source>
        <translation>Translating</translation>
    </message>
    <message>
        <source>正在听写</source>
        <translation>Dictating</translation>
    </message>
    <message>
        <source>听写已取消</source>
        <translation>Dictation cancelled</translation>
    </message>
    <message>
        <source>已写入</source>
        <translation>Written</translation>
    </message>
    <message>
        <source>正在准备麦克风</source>
        <translation>Preparing the microphone</translation>
    </message>
    <message>
        <source>Sovri 已就绪</source>
        <translation>Sovri is ready</translation>
    </message>
    <message>
        <source>已锁定，免按住翻译进行中</source>
        <translation>Locked: hands-free translation in progress</translation>
    </message>
    <message>
        <source>已锁定，免按住指令进行中</source>
        <translation>Locked: hands-free request in progress</translation>
    </message>
    <message>
        <source>已锁定，免按住听写进行中</source>
        <translation>Locked: hands-free dictation in progress</translation>
    </message>
    <message>
        <source>正在处理</source>
        <translation>Processing</translation>
    </message>
    <message>
        <source>正在处理听写</source>
        <translation>Processing the dictation</translation>
    </message>
    <message>
        <source>AI 未响应，已写入原文</source>
        <translation>The AI didn&apos;t respond; the original text was written</translation>
    </message>
    <message>
        <source>听写失败，可以重试</source>
        <translation>Dictation failed; you can try again</translation>
    </message>
    <message>
        <source>写入失败，未能复制到剪贴板</source>
        <translation>Couldn&apos;t write, and couldn&apos;t copy to the clipboard</translation>
    </message>
    <message>
        <source>写入失败，内容已复制到剪贴板</source>
        <translation>Couldn&apos;t write; the text was copied to the clipboard</translation>
    </message>
    <message>
        <source>已将修正加入词典</source>
        <translation>Added the correction to the dictionary</translation>
    </message>
    <message>
        <source>%1 · 没有听到声音</source>
        <translation>%1 · No sound was heard</translation>
    </message>
    <message>
        <source>翻译中…</source>
        <translation>Translating…</translation>
    </message>
    <message>
        <source>AI 润色中…</source>
        <translation>AI polishing…</translation>
    </message>
    <message>
        <source>未能写入 %1，已复制</source>
        <translation>Couldn&apos;t write to %1, copied instead</translation>
    </message>
    <message>
        <source>未能写入 %1，未能复制</source>
        <translation>Couldn&apos;t write to %1, and couldn&apos;t copy</translation>
    </message>
    <message>
        <source>已学会 %1 项修正</source>
        <translation>Learned %1 corrections</translation>
    </message>
    <message>
        <source>此版本已关闭指令回答</source>
        <translation>Spoken requests are turned off in this version</translation>
    </message>
    <message>
        <source>此版本已关闭指令打开链接</source>
        <translation>Opening links by spoken request is turned off in this version</translation>
    </message>
    <message>
        <source>未能复制到剪贴板，可点“再次复制”重试</source>
        <translation>Could not copy to the clipboard; click “Copy Again” to retry</translation>
    </message>
    <message>
        <source>复制失败</source>
        <translation>Copy failed</translation>
    </message>
    <message>
        <source>快捷键测试期间不会开始录音</source>
        <translation>Recording does not start while a shortcut is being tested</translation>
    </message>
    <message>
        <source>本地数据目录尚未准备完成</source>
        <translation>The local data folder is not ready yet</translation>
    </message>
    <message>
        <source>请在“智能处理”中选择本地 AI 或 API 模型</source>
        <translation>Choose local AI or an API model under “Intelligent Processing”</translation>
    </message>
    <message>
        <source>请先在“智能处理”中填写完整的 API 配置</source>
        <translation>Complete the API settings under “Intelligent Processing” first</translation>
    </message>
    <message>
        <source>语音输入失败</source>
        <translation>Voice input failed</translation>
    </message>
    <message>
        <source>无法确认录音索引状态，已保留文件等待下次对账：</source>
        <translation>Could not check the recording index; the file was kept for the next reconciliation: </translation>
    </message>
    <message>
        <source>请先选择翻译目标语言</source>
        <translation>Choose a translation target language first</translation>
    </message>
    <message>
        <source>进入免按住模式</source>
        <translation>Enter hands-free mode</translation>
    </message>
    <message>
        <source>取消处理</source>
        <translation>Cancel processing</translation>
    </message>
    <message>
        <source>重试</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>实时转写</source>
        <translation>Live transcript</translation>
    </message>
    <message>
        <source>已写入原文 · AI 未响应</source>
        <translation>Raw text written · AI did not respond</translation>
    </message>
    <message>
        <source>再次复制</source>
        <translation>Copy again</translation>
    </message>
    <message>
        <source>关闭恢复提示</source>
        <translation>Close recovery notice</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>请返回 AI 步骤，启用 AI 后重试。</source>
        <translation>Go back to the AI step, turn on AI and try again.</translation>
    </message>
    <message>
        <source>自动词典学习已关闭，请在智能设置中开启后重试。</source>
        <translation>Automatic dictionary learning is off. Turn it on in the intelligence settings and try again.</translation>
    </message>
    <message>
        <source>词典学习失败</source>
        <translation>Dictionary learning failed</translation>
    </message>
    <message>
        <source>词典保存失败，请重试。</source>
        <translation>The dictionary could not be saved. Please try again.</translation>
    </message>
    <message>
        <source>撤销词典学习失败</source>
        <translation>Could not undo the dictionary learning</translation>
    </message>
    <message>
        <source>没有语音模型，下载失败：%1</source>
        <translation>The speech model is missing and its download failed: %1</translation>
    </message>
    <message>
        <source>麦克风录音已中断（%1）</source>
        <translation>Microphone recording was interrupted (%1)</translation>
    </message>
    <message>
        <source>无法写入录音文件</source>
        <translation>The recording file cannot be written</translation>
    </message>
    <message>
        <source>未能写入 %1</source>
        <translation>Could not write to %1</translation>
    </message>
    <message>
        <source>语音服务没有及时停止，本次录音已结束</source>
        <translation>The speech service did not stop in time; this recording has ended</translation>
    </message>
    <message>
        <source>没有可用的麦克风</source>
        <translation>No microphone is available</translation>
    </message>
    <message>
        <source>复制失败：%1</source>
        <translation>Copy failed: %1</translation>
    </message>
    <message>
        <source>撤销词典学习失败：%1</source>
        <translation>Could not undo the dictionary learning: %1</translation>
    </message>
    <message>
        <source>请在当前听写完成后切换智能处理方式</source>
        <translation>Switch the AI processing mode after the current dictation finishes</translation>
    </message>
    <message>
        <source>请在当前听写完成后保存 API 模型配置</source>
        <translation>Save the API model settings after the current dictation finishes</translation>
    </message>
    <message>
        <source>请在当前听写完成后清除 API Key</source>
        <translation>Clear the API key after the current dictation finishes</translation>
    </message>
    <message>
        <source>请在当前听写完成后测试 API 连接</source>
        <translation>Test the API connection after the current dictation finishes</translation>
    </message>
    <message>
        <source>连接测试已取消</source>
        <translation>Connection test cancelled</translation>
    </message>
    <message>
        <source>远程模型暂不可用</source>
        <translation>The remote model is unavailable</translation>
    </message>
    <message>
        <source>本地模型暂不可用</source>
        <translation>The local model is unavailable</translation>
    </message>
    <message>
        <source>本地模型下载无法停止</source>
        <translation>The local model download could not be stopped</translation>
    </message>
    <message>
        <source>请先结束当前录音</source>
        <translation>Finish the current recording first</translation>
    </message>
    <message>
        <source>请先开启麦克风权限</source>
        <translation>Allow microphone access first</translation>
    </message>
    <message>
        <source>麦克风测试错误</source>
        <translation>Microphone test error</translation>
    </message>
    <message>
        <source>；登录启动状态恢复失败：</source>
        <translation>; restoring the launch-at-login setting failed: </translation>
    </message>
    <message>
        <source>请先完成当前语音输入</source>
        <translation>Finish the current voice input first</translation>
    </message>
    <message>
        <source>每项功能最多设置四个快捷键</source>
        <translation>Each action can have at most four shortcuts</translation>
    </message>
    <message>
        <source>这个快捷键已被使用</source>
        <translation>This shortcut is already in use</translation>
    </message>
    <message>
        <source>快捷键保存后未通过本地校验</source>
        <translation>The shortcut was saved but did not pass the local check</translation>
    </message>
    <message>
        <source>每项功能至少保留一个快捷键</source>
        <translation>Each action needs at least one shortcut</translation>
    </message>
    <message>
        <source>智能处理</source>
        <translation>AI Processing</translation>
    </message>
    <message>
        <source>下载新版本</source>
        <translation>Download New Version</translation>
    </message>
    <message>
        <source>正在听</source>
        <translation>Listening</translation>
    </message>
    <message>
        <source>处理中</source>
        <translation>Processing</translation>
    </message>
    <message>
        <source>需要处理</source>
        <translation>Needs Attention</translation>
    </message>
    <message>
        <source>需要权限</source>
        <translation>Permission Needed</translation>
    </message>
    <message>
        <source>就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>麦克风未授权</source>
        <translation>Microphone not authorized</translation>
    </message>
    <message>
        <source>辅助功能未授权</source>
        <translation>Accessibility not authorized</translation>
    </message>
    <message>
        <source>打开设置</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>完成翻译</source>
        <translation>Finish Translation</translation>
    </message>
    <message>
        <source>完成听写</source>
        <translation>Finish Dictation</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>翻译</source>
        <translation>Translate</translation>
    </message>
    <message>
        <source>听写</source>
        <translation>Dictate</translation>
    </message>
    <message>
        <source>已复制</source>
        <translation>Copied</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>粘贴</source>
        <translation>Paste</translation>
    </message>
    <message>
        <source>今天 **%1** 次</source>
        <translation>**%1** today</translation>
    </message>
    <message>
        <source>**%1** 字</source>
        <translation>**%1** words</translation>
    </message>
    <message>
        <source>AI **%1**</source>
        <translation>AI **%1**</translation>
    </message>
    <message>
        <source>跟随系统默认</source>
        <translation>System Default</translation>
    </message>
    <message>
        <source>纯本机听写</source>
        <translation>Plain On-Device Dictation</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Sovri</source>
        <translation>Sovri</translation>
    </message>
    <message>
        <source>版本 %1（%2）</source>
        <translation>Version %1 (%2)</translation>
    </message>
    <message>
        <source>检查更新</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>版本说明</source>
        <translation>Release Notes</translation>
    </message>
    <message>
        <source>重新查看引导</source>
        <translation>Show the Guide Again</translation>
    </message>
    <message>
        <source>隐私政策</source>
        <translation>Privacy Policy</translation>
    </message>
    <message>
        <source>服务条款</source>
        <translation>Terms of Use</translation>
    </message>
    <message>
        <source>开源许可</source>
        <translation>Open-Source Licences</translation>
    </message>
    <message>
        <source>通用</source>
        <translation>General</translation>
    </message>
    <message>
        <source>听写语言</source>
        <translation>Dictation language</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>繁體中文</source>
        <translation>繁體中文</translation>
    </message>
    <message>
        <source>English (US)</source>
        <translation>English (US)</translation>
    </message>
    <message>
        <source>English (UK)</source>
        <translation>English (UK)</translation>
    </message>
    <message>
        <source>日本語</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>翻译成</source>
        <translation>Translate into</translation>
    </message>
    <message>
        <source>备选 %1</source>
        <translation>Alternative %1</translation>
    </message>
    <message>
        <source>移除这个语言</source>
        <translation>Remove this language</translation>
    </message>
    <message>
        <source>添加语言</source>
        <translation>Add Language</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System Default</translation>
    </message>
    <message>
        <source>%1（默认）</source>
        <translation>%1 (Default)</translation>
    </message>
    <message>
        <source>录音时降低其他声音</source>
        <translation>Lower other audio while recording</translation>
    </message>
    <message>
        <source>外观</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>浅色</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>深色</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Interface language</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>在任务栏中显示</source>
        <translation>Show in taskbar</translation>
    </message>
    <message>
        <source>登录时启动</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>麦克风权限</source>
        <translation>Microphone permission</translation>
    </message>
    <message>
        <source>辅助功能权限</source>
        <translation>Accessibility permission</translation>
    </message>
    <message>
        <source>已允许</source>
        <translation>Allowed</translation>
    </message>
    <message>
        <source>打开系统设置</source>
        <translation>Open System Settings</translation>
    </message>
    <message>
        <source>为%1打开系统设置</source>
        <translation>Open System Settings for %1</translation>
    </message>
    <message>
        <source>语音资源</source>
        <translation>Speech resources</translation>
    </message>
    <message>
        <source>已准备</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>当前不可用</source>
        <translation>Not available now</translation>
    </message>
    <message>
        <source>重新检查权限</source>
        <translation>Check Permissions Again</translation>
    </message>
    <message>
        <source>智能</source>
        <translation>Intelligence</translation>
    </message>
    <message>
        <source>选择智能处理模式</source>
        <translation>Choose the processing mode</translation>
    </message>
    <message>
        <source>不用 AI</source>
        <translation>No AI</translation>
    </message>
    <message>
        <source>API</source>
        <translation>API</translation>
    </message>
    <message>
        <source>本地模型</source>
        <translation>Local model</translation>
    </message>
    <message>
        <source>服务商</source>
        <translation>Provider</translation>
    </message>
    <message>
        <source>DeepSeek</source>
        <translation>DeepSeek</translation>
    </message>
    <message>
        <source>OpenAI</source>
        <translation>OpenAI</translation>
    </message>
    <message>
        <source>Gemini</source>
        <translation>Gemini</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>模型</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>例如 gpt-4.1-mini</source>
        <translation>e.g. gpt-4.1-mini</translation>
    </message>
    <message>
        <source>例如 gemini-2.5-flash</source>
        <translation>e.g. gemini-2.5-flash</translation>
    </message>
    <message>
        <source>输入兼容 Chat Completions 的 Model ID</source>
        <translation>A Chat Completions–compatible model ID</translation>
    </message>
    <message>
        <source>API Key</source>
        <translation>API Key</translation>
    </message>
    <message>
        <source>输入 API Key</source>
        <translation>Enter API key</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>配置提示：%1</source>
        <translation>Configuration hint: %1</translation>
    </message>
    <message>
        <source>清除 Key</source>
        <translation>Clear Key</translation>
    </message>
    <message>
        <source>正在测试</source>
        <translation>Testing</translation>
    </message>
    <message>
        <source>测试连接</source>
        <translation>Test Connection</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>发送给 AI 的上下文</source>
        <translation>Context sent to AI</translation>
    </message>
    <message>
        <source>应用名</source>
        <translation>Application name</translation>
    </message>
    <message>
        <source>窗口标题</source>
        <translation>Window title</translation>
    </message>
    <message>
        <source>光标附近文字</source>
        <translation>Text near the cursor</translation>
    </message>
    <message>
        <source>选中文字</source>
        <translation>Selected text</translation>
    </message>
    <message>
        <source>词典</source>
        <translation>Dictionary</translation>
    </message>
    <message>
        <source>应用语气</source>
        <translation>App Tones</translation>
    </message>
    <message>
        <source>修正后自动学词</source>
        <translation>Learn words from corrections</translation>
    </message>
    <message>
        <source>清除已保存的 API Key？</source>
        <translation>Clear the saved API key?</translation>
    </message>
    <message>
        <source>清除后，API 模型需要重新填写并保存 Key 才能启用。</source>
        <translation>Once cleared, the API model needs a key entered and saved again before it can be used.</translation>
    </message>
    <message>
        <source>清除 API Key</source>
        <translation>Clear API Key</translation>
    </message>
    <message>
        <source>停止本地模型下载？</source>
        <translation>Stop the local model download?</translation>
    </message>
    <message>
        <source>已完成的模型文件会继续保留，未完成文件和下载断点将被删除。</source>
        <translation>Completed model files are kept; the unfinished file and the download checkpoint will be deleted.</translation>
    </message>
    <message>
        <source>停止并删除断点</source>
        <translation>Stop and Delete Checkpoint</translation>
    </message>
    <message>
        <source>继续保留</source>
        <translation>Keep</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>本地模型准备进度</source>
        <translation>Local model preparation progress</translation>
    </message>
    <message>
        <source>%1 字节</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1小时%2分钟</source>
        <translation>%1 hr %2 min</translation>
    </message>
    <message>
        <source>%1小时</source>
        <translation>%1 hr</translation>
    </message>
    <message>
        <source>%1分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>请输入 Model ID。</source>
        <translation>Enter a model ID.</translation>
    </message>
    <message>
        <source>请输入 API Base URL。</source>
        <translation>Enter the API base URL.</translation>
    </message>
    <message>
        <source>API Base URL 需要是完整的 HTTP 或 HTTPS 地址。</source>
        <translation>The API base URL must be a complete HTTP or HTTPS address.</translation>
    </message>
    <message>
        <source>远程 API 需要使用 HTTPS；localhost 与 loopback 地址可以使用 HTTP。</source>
        <translation>A remote API must use HTTPS; localhost and loopback addresses may use HTTP.</translation>
    </message>
    <message>
        <source>请输入 API Key。</source>
        <translation>Enter an API key.</translation>
    </message>
    <message>
        <source>直接写入本机识别结果</source>
        <translation>Writes what this computer recognised</translation>
    </message>
    <message>
        <source>未配置</source>
        <translation>Not configured</translation>
    </message>
    <message>
        <source>已启用</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>已配置</source>
        <translation>Configured</translation>
    </message>
    <message>
        <source>请先填写完整的 API 配置。</source>
        <translation>Complete the API configuration first.</translation>
    </message>
    <message>
        <source>配置有未保存的更改，请点击“保存”。</source>
        <translation>The configuration has unsaved changes; click “Save”.</translation>
    </message>
    <message>
        <source>等待下载</source>
        <translation>Waiting to download</translation>
    </message>
    <message>
        <source>正在下载</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>模型已缓存</source>
        <translation>Model cached</translation>
    </message>
    <message>
        <source>模型已加载</source>
        <translation>Model loaded</translation>
    </message>
    <message>
        <source>准备失败</source>
        <translation>Preparation failed</translation>
    </message>
    <message>
        <source>下载并启用</source>
        <translation>Download and Enable</translation>
    </message>
    <message>
        <source>继续下载</source>
        <translation>Resume Download</translation>
    </message>
    <message>
        <source>加载并启用</source>
        <translation>Load and Enable</translation>
    </message>
    <message>
        <source>启用本地 AI</source>
        <translation>Enable Local AI</translation>
    </message>
    <message>
        <source>约 %1</source>
        <translation>About %1</translation>
    </message>
    <message>
        <source>API 地址的站点已改变，请重新填写 API Key。</source>
        <translation>The API address points to another site; enter the API key again.</translation>
    </message>
    <message>
        <source>配置已保存，API 模型已启用。</source>
        <translation>Configuration saved; the API model is enabled.</translation>
    </message>
    <message>
        <source>配置尚未保存，请查看上方提示后重试。</source>
        <translation>The configuration was not saved; see the notice above and try again.</translation>
    </message>
    <message>
        <source>已清除保存的 API Key，现在直接写入识别结果。</source>
        <translation>The saved API key was removed; dictation now writes the recognised text directly.</translation>
    </message>
    <message>
        <source>API Key 尚未清除，请查看上方提示后重试。</source>
        <translation>The API key was not cleared; see the notice above and try again.</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>导出录音</source>
        <translation>Export recording</translation>
    </message>
    <message>
        <source>这条记录没有可重试的转写文本</source>
        <translation>This record has no transcript to retry</translation>
    </message>
    <message>
        <source>历史指令仅供查看</source>
        <translation>Commands in the history are for viewing only</translation>
    </message>
    <message>
        <source>请先在“智能处理”中选择本地 AI 或 API 模型</source>
        <translation>First choose local AI or an API model in “AI processing”</translation>
    </message>
    <message>
        <source>智能处理失败</source>
        <translation>AI processing failed</translation>
    </message>
    <message>
        <source>这条记录没有可下载的音频</source>
        <translation>This record has no audio to download</translation>
    </message>
    <message>
        <source>音频导出失败</source>
        <translation>Audio export failed</translation>
    </message>
    <message>
        <source>币种</source>
        <translation>Currency</translation>
    </message>
    <message>
        <source>¥ 人民币</source>
        <translation>¥ Yuan</translation>
    </message>
    <message>
        <source>$ 美元</source>
        <translation>$ US Dollar</translation>
    </message>
    <message>
        <source>每百万 Token</source>
        <translation>Per Million Tokens</translation>
    </message>
    <message>
        <source>输入</source>
        <translation>Input</translation>
    </message>
    <message>
        <source>缓存命中输入</source>
        <translation>Cached Input</translation>
    </message>
    <message>
        <source>输出</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>恢复默认</source>
        <translation>Restore Default</translation>
    </message>
    <message>
        <source>永久</source>
        <translation>Forever</translation>
    </message>
    <message>
        <source>1 个月</source>
        <translation>1 Month</translation>
    </message>
    <message>
        <source>1 周</source>
        <translation>1 Week</translation>
    </message>
    <message>
        <source>24 小时</source>
        <translation>24 Hours</translation>
    </message>
    <message>
        <source>永不</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>保存历史</source>
        <translation>Keep History</translation>
    </message>
    <message>
        <source>保存原始录音</source>
        <translation>Keep Original Recordings</translation>
    </message>
    <message>
        <source>数据位置</source>
        <translation>Data Location</translation>
    </message>
    <message>
        <source>这台电脑</source>
        <translation>This Computer</translation>
    </message>
    <message>
        <source>在文件管理器中显示</source>
        <translation>Show in File Manager</translation>
    </message>
    <message>
        <source>删除全部历史和录音…</source>
        <translation>Delete All History and Recordings…</translation>
    </message>
    <message>
        <source>更改保存时长</source>
        <translation>Change How Long History Is Kept</translation>
    </message>
    <message>
        <source>新的记录将不再保存；已有记录可在历史页单独删除。</source>
        <translation>New records will no longer be kept; existing records can be deleted one by one on the History page.</translation>
    </message>
    <message>
        <source>超过所选时长的记录会根据本地保留策略清理。</source>
        <translation>Records older than the chosen period will be removed under the local retention policy.</translation>
    </message>
    <message>
        <source>关闭保存</source>
        <translation>Stop Keeping</translation>
    </message>
    <message>
        <source>确认更改</source>
        <translation>Confirm Change</translation>
    </message>
    <message>
        <source>删除全部历史和录音？</source>
        <translation>Delete All History and Recordings?</translation>
    </message>
    <message>
        <source>这台电脑上的全部历史记录和录音会被永久删除，无法恢复。</source>
        <translation>All history and recordings on this computer will be deleted permanently. This cannot be undone.</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>指令</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>编辑%1快捷键</source>
        <translation>Edit %1 Shortcut</translation>
    </message>
    <message>
        <source>为%1添加快捷键</source>
        <translation>Add %1 Shortcut</translation>
    </message>
    <message>
        <source>直接按下想使用的键，界面会立即显示按下与松开状态。</source>
        <translation>Press the keys you want to use; the keys show as pressed and released right away.</translation>
    </message>
    <message>
        <source>正在暂停生产快捷键并准备录制</source>
        <translation>Pausing the active shortcuts and preparing to record</translation>
    </message>
    <message>
        <source>正在准备按键检测…</source>
        <translation>Preparing key detection…</translation>
    </message>
    <message>
        <source>正在保存快捷键</source>
        <translation>Saving shortcut</translation>
    </message>
    <message>
        <source>已检测到 %1 按下</source>
        <translation>%1 pressed</translation>
    </message>
    <message>
        <source>按键</source>
        <translation>Key</translation>
    </message>
    <message>
        <source>已识别 %1，可以继续测试</source>
        <translation>Recognised %1; you can keep testing</translation>
    </message>
    <message>
        <source>当前快捷键为 %1</source>
        <translation>Current shortcut: %1</translation>
    </message>
    <message>
        <source>正在等待按键</source>
        <translation>Waiting for keys</translation>
    </message>
    <message>
        <source>点击开始检测</source>
        <translation>Click Start Detection</translation>
    </message>
    <message>
        <source>开始检测后会即时显示按下与松开；当前 Tab 和 Return 用于标准键盘导航。</source>
        <translation>Once detection starts, key presses and releases show at once; for now Tab and Return move through the window as usual.</translation>
    </message>
    <message>
        <source>单独使用系统修饰键时会短暂确认按键意图，常用系统组合键仍可正常使用。</source>
        <translation>A modifier key used alone is confirmed after a short moment, so common system combinations keep working.</translation>
    </message>
    <message>
        <source>检测期间麦克风保持关闭。支持 Ctrl、Alt、Shift、Super、单键与组合键。</source>
        <translation>The microphone stays off during detection. Ctrl, Alt, Shift, Super, single keys and combinations are supported.</translation>
    </message>
    <message>
        <source>快捷键状态：%1，%2，%3</source>
        <translation>Shortcut status: %1, %2, %3</translation>
    </message>
    <message>
        <source>尚未选择</source>
        <translation>none chosen</translation>
    </message>
    <message>
        <source>当前按下</source>
        <translation>pressed now</translation>
    </message>
    <message>
        <source>正在检测</source>
        <translation>detecting</translation>
    </message>
    <message>
        <source>检测已暂停</source>
        <translation>detection paused</translation>
    </message>
    <message>
        <source>按住说话</source>
        <translation>Hold to Talk</translation>
    </message>
    <message>
        <source>按一下开关</source>
        <translation>Press to Toggle</translation>
    </message>
    <message>
        <source>触发方式</source>
        <translation>Trigger</translation>
    </message>
    <message>
        <source>选择松开后完成，或再次按下后完成</source>
        <translation>Choose whether releasing or pressing again finishes</translation>
    </message>
    <message>
        <source>按键检测中</source>
        <translation>Detecting keys</translation>
    </message>
    <message>
        <source>按键检测已暂停</source>
        <translation>Key detection paused</translation>
    </message>
    <message>
        <source>停止检测</source>
        <translation>Stop Detection</translation>
    </message>
    <message>
        <source>开始检测</source>
        <translation>Start Detection</translation>
    </message>
    <message>
        <source>恢复 Tab 和 Return 的标准键盘导航</source>
        <translation>Gives Tab and Return their usual keyboard navigation back</translation>
    </message>
    <message>
        <source>开始读取按键，麦克风保持关闭</source>
        <translation>Starts reading keys; the microphone stays off</translation>
    </message>
    <message>
        <source>快捷键录制</source>
        <translation>Shortcut recording</translation>
    </message>
    <message>
        <source>尚未选择快捷键</source>
        <translation>No shortcut yet</translation>
    </message>
    <message>
        <source>快捷键保存失败，请重新选择后再试。</source>
        <translation>The shortcut could not be saved. Please choose it again and retry.</translation>
    </message>
    <message>
        <source>其他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>粘贴上一次结果</source>
        <translation>Paste Last Result</translation>
    </message>
    <message>
        <source>未设置</source>
        <translation>Not Set</translation>
    </message>
    <message>
        <source>说完自动结束</source>
        <translation>End Automatically When I Stop Talking</translation>
    </message>
    <message>
        <source>按一下开始，再按一下结束</source>
        <translation>Press to start, press again to finish</translation>
    </message>
    <message>
        <source>更改</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>完成当前语音输入后可以修改快捷键</source>
        <translation>Shortcuts can be changed once the current voice input is finished</translation>
    </message>
    <message>
        <source>编辑 %1</source>
        <translation>Edit %1</translation>
    </message>
    <message>
        <source>编辑%1快捷键 %2</source>
        <translation>Edit %1 shortcut %2</translation>
    </message>
    <message>
        <source>删除 %1</source>
        <translation>Delete %1</translation>
    </message>
    <message>
        <source>删除%1快捷键 %2</source>
        <translation>Delete %1 shortcut %2</translation>
    </message>
    <message>
        <source>添加快捷键</source>
        <translation>Add Shortcut</translation>
    </message>
    <message>
        <source>快捷键</source>
        <translation>Shortcuts</translation>
    </message>
    <message>
        <source>用量</source>
        <translation>Usage</translation>
    </message>
    <message>
        <source>隐私</source>
        <translation>Privacy</translation>
    </message>
    <message>
        <source>范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>今天</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>7 天</source>
        <translation>7 Days</translation>
    </message>
    <message>
        <source>30 天</source>
        <translation>30 Days</translation>
    </message>
    <message>
        <source>还没有 AI 用量</source>
        <translation>No AI Usage Yet</translation>
    </message>
    <message>
        <source>费用（估算）</source>
        <translation>Cost (Estimated)</translation>
    </message>
    <message>
        <source>Token</source>
        <translation>Tokens</translation>
    </message>
    <message>
        <source>请求</source>
        <translation>Requests</translation>
    </message>
    <message>
        <source>失败 %1</source>
        <translation>%1 failed</translation>
    </message>
    <message>
        <source>按功能</source>
        <translation>By Feature</translation>
    </message>
    <message>
        <source>按模型</source>
        <translation>By Model</translation>
    </message>
    <message>
        <source>价格…</source>
        <translation>Price…</translation>
    </message>
    <message>
        <source>清除用量记录…</source>
        <translation>Clear Usage Records…</translation>
    </message>
    <message>
        <source>清除用量记录？</source>
        <translation>Clear Usage Records?</translation>
    </message>
    <message>
        <source>这台电脑上的 AI 用量记录会被删除，无法恢复。</source>
        <translation>The AI usage records on this computer will be deleted. This cannot be undone.</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>润色</source>
        <translation>Polish</translation>
    </message>
    <message>
        <source>自动学词</source>
        <translation>Word Learning</translation>
    </message>
    <message>
        <source>语气预览</source>
        <translation>Tone Preview</translation>
    </message>
    <message>
        <source>连接测试</source>
        <translation>Connection Test</translation>
    </message>
    <message>
        <source>未设价格</source>
        <translation>No Price</translation>
    </message>
    <message>
        <source>快捷键无法使用：%1</source>
        <translation>Shortcut unavailable: %1</translation>
    </message>
    <message>
        <source>已识别快捷键 %1</source>
        <translation>Recognised shortcut %1</translation>
    </message>
    <message>
        <source>单独字母、数字、空格和重音符会影响日常输入，请选择修饰键或组合键。</source>
        <translation>A letter, digit, Space or grave accent alone would get in the way of typing. Please use a modifier or a combination.</translation>
    </message>
    <message>
        <source>快捷键最多使用三个按键。</source>
        <translation>A shortcut uses at most three keys.</translation>
    </message>
    <message>
        <source>这个组合由系统或常用编辑命令使用，请选择其他快捷键。</source>
        <translation>This combination is used by the system or a common editing command. Please choose another shortcut.</translation>
    </message>
    <message>
        <source>快捷键检测已开始</source>
        <translation>Shortcut detection started</translation>
    </message>
    <message>
        <source>快捷键检测已停止</source>
        <translation>Shortcut detection stopped</translation>
    </message>
    <message>
        <source>Caps Lock 具有锁定状态，请选择其他按键。</source>
        <translation>Caps Lock locks on and off. Please choose another key.</translation>
    </message>
    <message>
        <source>Num Lock 具有锁定状态，请选择其他按键。</source>
        <translation>Num Lock locks on and off. Please choose another key.</translation>
    </message>
    <message>
        <source>这个按键暂时无法识别，请换一个键。</source>
        <translation>This key cannot be recognised. Please choose another key.</translation>
    </message>
    <message>
        <source>一组快捷键只能包含一个普通按键。</source>
        <translation>A shortcut can contain only one ordinary key.</translation>
    </message>
    <message>
        <source>快捷键无法使用：</source>
        <translation>Shortcut unavailable: </translation>
    </message>
    <message>
        <source>已识别快捷键 </source>
        <translation>Recognised shortcut </translation>
    </message>
    <message>
        <source>字</source>
        <translation>words</translation>
    </message>
    <message>
        <source>口述</source>
        <translation>dictated</translation>
    </message>
    <message>
        <source>比打字省下</source>
        <translation>saved vs. typing</translation>
    </message>
    <message>
        <source>字 / 分钟</source>
        <translation>words / min</translation>
    </message>
    <message>
        <source>最近学到</source>
        <translation>Recently learned</translation>
    </message>
    <message>
        <source>打开词典</source>
        <translation>Open Dictionary</translation>
    </message>
    <message>
        <source>统计范围</source>
        <translation>Statistics range</translation>
    </message>
    <message>
        <source>最近</source>
        <translation>Recent</translation>
    </message>
    <message>
        <source>全部历史</source>
        <translation>All History</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>粘贴上一次</source>
        <translation>Paste Last</translation>
    </message>
    <message>
        <source>下载本地 AI 模型？</source>
        <translation>Download the local AI model?</translation>
    </message>
    <message>
        <source>Sovri 将从 Hugging Face 下载约 3.03 GB 的 Qwen3.5 4B 模型并保存在这台电脑。听写内容、选中文字与生成结果留在本机。</source>
        <translation>Sovri will download the Qwen3.5 4B model (about 3.03 GB) from Hugging Face and store it on this computer. Dictated content, selected text and generated results stay on this computer.</translation>
    </message>
    <message>
        <source>使用基础听写</source>
        <translation>Use Basic Dictation</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>历史</source>
        <translation>History</translation>
    </message>
    <message>
        <source>导航</source>
        <translation>Navigation</translation>
    </message>
    <message>
        <source>发现新版本，立即下载</source>
        <translation>New version available, download now</translation>
    </message>
    <message>
        <source>小时</source>
        <translation>hr</translation>
    </message>
    <message>
        <source>分钟</source>
        <translation>min</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>sec</translation>
    </message>
    <message>
        <source>近 7 天字数</source>
        <translation>Words in the last 7 days</translation>
    </message>
    <message>
        <source>昨天</source>
        <translation>Yesterday</translation>
    </message>
    <message>
        <source>按 %1 说一句话试试</source>
        <translation>Press %1 and say something to try it</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>播放进度</source>
        <translation>Playback progress</translation>
    </message>
    <message>
        <source>更多操作</source>
        <translation>More actions</translation>
    </message>
    <message>
        <source>显示内容</source>
        <translation>Content shown</translation>
    </message>
    <message>
        <source>处理</source>
        <translation>Processing</translation>
    </message>
    <message>
        <source>耗时</source>
        <translation>Time taken</translation>
    </message>
    <message>
        <source>按键到可以说话</source>
        <translation>Key press to ready to speak</translation>
    </message>
    <message>
        <source>窗口</source>
        <translation>Window</translation>
    </message>
    <message>
        <source>发送给 AI</source>
        <translation>Sent to AI</translation>
    </message>
    <message>
        <source>复制原始转写</source>
        <translation>Copy raw transcript</translation>
    </message>
    <message>
        <source>用 AI 重新处理</source>
        <translation>Reprocess with AI</translation>
    </message>
    <message>
        <source>正在加载更多</source>
        <translation>Loading more</translation>
    </message>
    <message>
        <source>搜索历史</source>
        <translation>Search history</translation>
    </message>
    <message>
        <source>历史类型</source>
        <translation>History type</translation>
    </message>
    <message>
        <source>正在加载历史记录</source>
        <translation>Loading history</translation>
    </message>
    <message>
        <source>删除这条记录？</source>
        <translation>Delete this record?</translation>
    </message>
    <message>
        <source>这条记录和它的录音会被永久删除。</source>
        <translation>This record and its recording will be permanently deleted.</translation>
    </message>
    <message>
        <source>对比原文</source>
        <translation>Compare with source</translation>
    </message>
    <message>
        <source>原文</source>
        <translation>Source text</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>Not written</translation>
    </message>
    <message>
        <source>已撤回</source>
        <translation>Withdrawn</translation>
    </message>
    <message>
        <source>AI 润色</source>
        <translation>AI polish</translation>
    </message>
    <message>
        <source>API 模型</source>
        <translation>API model</translation>
    </message>
    <message>
        <source>设备端翻译</source>
        <translation>On-device translation</translation>
    </message>
    <message>
        <source>快捷语</source>
        <translation>Snippet</translation>
    </message>
    <message>
        <source>共 %1 秒</source>
        <translation>Total %1 s</translation>
    </message>
    <message>
        <source>转写 %1 · AI %2 · 写入 %3</source>
        <translation>Transcription %1 · AI %2 · Insertion %3</translation>
    </message>
    <message>
        <source>转写 %1 · 写入 %2</source>
        <translation>Transcription %1 · Insertion %2</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>准备 %1</source>
        <translation>Preparation %1</translation>
    </message>
    <message>
        <source>语音启动 %1</source>
        <translation>Speech start-up %1</translation>
    </message>
    <message>
        <source>首字 %1</source>
        <translation>First words %1</translation>
    </message>
    <message>
        <source>未发送</source>
        <translation>Not sent</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>已删除</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>新增</source>
        <translation>Added</translation>
    </message>
    <message>
        <source>未写入，已复制</source>
        <translation>Not written, copied</translation>
    </message>
    <message>
        <source>历史记录已关闭</source>
        <translation>History is turned off</translation>
    </message>
    <message>
        <source>还没有历史记录</source>
        <translation>No history yet</translation>
    </message>
    <message>
        <source>没有匹配结果</source>
        <translation>No matching results</translation>
    </message>
    <message>
        <source>在设置中选择保存时长，即可在本机保留新的记录。</source>
        <translation>Choose a retention period in Settings to keep new records on this computer.</translation>
    </message>
    <message>
        <source>完成一次听写、翻译或指令后，记录会出现在这里。</source>
        <translation>After a dictation, translation or command, records show up here.</translation>
    </message>
    <message>
        <source>尝试新的关键词或历史类型。</source>
        <translation>Try other keywords or another history type.</translation>
    </message>
    <message>
        <source>%1 分 %2 秒</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>没有检测到语音</source>
        <translation>No speech detected</translation>
    </message>
    <message>
        <source>转写失败</source>
        <translation>Transcription failed</translation>
    </message>
    <message>
        <source>已取消的录音</source>
        <translation>Cancelled recording</translation>
    </message>
    <message>
        <source>已撤回 · %1</source>
        <translation>Undone · %1</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>词条</source>
        <translation>Term</translation>
    </message>
    <message>
        <source>听到</source>
        <translation>Heard</translation>
    </message>
    <message>
        <source>写成</source>
        <translation>Written</translation>
    </message>
    <message>
        <source>全局</source>
        <translation>All apps</translation>
    </message>
    <message>
        <source>自动学习</source>
        <translation>Learned</translation>
    </message>
    <message>
        <source>手动</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>建议</source>
        <translation>Suggestions</translation>
    </message>
    <message>
        <source>搜索词典</source>
        <translation>Search dictionary</translation>
    </message>
    <message>
        <source>词条来源</source>
        <translation>Entry source</translation>
    </message>
    <message>
        <source>从历史找词</source>
        <translation>Find in history</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>More</translation>
    </message>
    <message>
        <source>新建</source>
        <translation>New</translation>
    </message>
    <message>
        <source>导入 CSV…</source>
        <translation>Import CSV…</translation>
    </message>
    <message>
        <source>导出 CSV…</source>
        <translation>Export CSV…</translation>
    </message>
    <message>
        <source>CSV 或文本文件</source>
        <translation>CSV or text files</translation>
    </message>
    <message>
        <source>加入</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>没有匹配词语</source>
        <translation>No matching words</translation>
    </message>
    <message>
        <source>还没有建议</source>
        <translation>No suggestions yet</translation>
    </message>
    <message>
        <source>需要启用 AI</source>
        <translation>AI needs to be turned on</translation>
    </message>
    <message>
        <source>建立您的个人词典</source>
        <translation>Build your personal dictionary</translation>
    </message>
    <message>
        <source>尝试新的关键词，或清空当前搜索。</source>
        <translation>Try other words, or clear the search.</translation>
    </message>
    <message>
        <source>添加姓名、品牌、缩写与专业术语，让每次听写更准确。</source>
        <translation>Add names, brands, abbreviations and terms of your field to make every dictation more accurate.</translation>
    </message>
    <message>
        <source>来源</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>使用</source>
        <translation>Uses</translation>
    </message>
    <message>
        <source>新</source>
        <translation>New</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>提升为全局</source>
        <translation>Use in all apps</translation>
    </message>
    <message>
        <source>删除这个词语？</source>
        <translation>Delete this word?</translation>
    </message>
    <message>
        <source>删除 %1 个词条？</source>
        <translation>Delete %1 entries?</translation>
    </message>
    <message>
        <source>删除后无法恢复。</source>
        <translation>This cannot be undone.</translation>
    </message>
    <message>
        <source>语气要求</source>
        <translation>Tone</translation>
    </message>
    <message>
        <source>试一句</source>
        <translation>Try a sentence</translation>
    </message>
    <message>
        <source>示例句子</source>
        <translation>Sample sentence</translation>
    </message>
    <message>
        <source>正在生成</source>
        <translation>Generating</translation>
    </message>
    <message>
        <source>AI 没有返回结果</source>
        <translation>The AI returned nothing</translation>
    </message>
    <message>
        <source>用 AI 再试一次</source>
        <translation>Try again with AI</translation>
    </message>
    <message>
        <source>用 AI 试一下</source>
        <translation>Try with AI</translation>
    </message>
    <message>
        <source>需要先开启 AI</source>
        <translation>Turn on AI first</translation>
    </message>
    <message>
        <source>启用 AI</source>
        <translation>Turn On AI</translation>
    </message>
    <message>
        <source>删除这个应用语气？</source>
        <translation>Delete this app tone?</translation>
    </message>
    <message>
        <source>常用</source>
        <translation>Frequent</translation>
    </message>
    <message>
        <source>正在运行</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>全部应用</source>
        <translation>All Applications</translation>
    </message>
    <message>
        <source>选择应用</source>
        <translation>Choose an App</translation>
    </message>
    <message>
        <source>搜索应用</source>
        <translation>Search apps</translation>
    </message>
    <message>
        <source>没有匹配的应用</source>
        <translation>No matching apps</translation>
    </message>
    <message>
        <source>其他所有应用</source>
        <translation>All Other Apps</translation>
    </message>
    <message>
        <source>添加应用</source>
        <translation>Add App</translation>
    </message>
    <message>
        <source>默认</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>已停用</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>未保存</source>
        <translation>Not saved</translation>
    </message>
    <message>
        <source>词典导入失败：CSV 文件不能超过 2 MB</source>
        <translation>Importing the dictionary failed: the CSV file must not exceed 2 MB</translation>
    </message>
    <message>
        <source>所选项目不是普通文件</source>
        <translation>the chosen item is not a regular file</translation>
    </message>
    <message>
        <source>文件不是有效的 UTF-8 文本</source>
        <translation>the file is not valid UTF-8 text</translation>
    </message>
    <message>
        <source>词典导出失败：%1</source>
        <translation>Exporting the dictionary failed: %1</translation>
    </message>
    <message>
        <source>词典保存失败：</source>
        <translation>Saving the dictionary failed: </translation>
    </message>
    <message>
        <source>词条删除失败：</source>
        <translation>Deleting the entry failed: </translation>
    </message>
    <message>
        <source>词典导入失败：</source>
        <translation>Importing the dictionary failed: </translation>
    </message>
    <message>
        <source>词典建议保存失败</source>
        <translation>Saving the dictionary suggestions failed</translation>
    </message>
    <message>
        <source>历史读取失败</source>
        <translation>Reading the history failed</translation>
    </message>
    <message>
        <source>正在检测这台电脑…</source>
        <translation>Checking this computer…</translation>
    </message>
    <message>
        <source>选择 AI 能力</source>
        <translation>Choose AI</translation>
    </message>
    <message>
        <source>本机听写</source>
        <translation>On-device dictation</translation>
    </message>
    <message>
        <source>默认 · 立即开始</source>
        <translation>Default · Start right away</translation>
    </message>
    <message>
        <source>远端 AI</source>
        <translation>Remote AI</translation>
    </message>
    <message>
        <source>快速启用 · 使用自己的 Key</source>
        <translation>Quick to set up · Your own key</translation>
    </message>
    <message>
        <source>已选择</source>
        <translation>Selected</translation>
    </message>
    <message>
        <source>未选择</source>
        <translation>Not selected</translation>
    </message>
    <message>
        <source>本机语音识别会完成实时转写和文字写入，并使用个人词典提升专名识别。AI 高级能力可随时从设置启用。</source>
        <translation>On-device speech recognition transcribes live and writes the text, using your personal dictionary to recognise names. Advanced AI features can be turned on in Settings at any time.</translation>
    </message>
    <message>
        <source>选择发送给 API 的上下文</source>
        <translation>Choose the context sent to the API</translation>
    </message>
    <message>
        <source>应用名称</source>
        <translation>App name</translation>
    </message>
    <message>
        <source>个人词典</source>
        <translation>Personal dictionary</translation>
    </message>
    <message>
        <source>连接测试只发送固定合成文字。</source>
        <translation>The connection test sends only a fixed synthetic text.</translation>
    </message>
    <message>
        <source>API Key 保存在这台电脑的系统密钥环中。</source>
        <translation>The API key is stored in this computer&apos;s system keyring.</translation>
    </message>
    <message>
        <source>正在保存</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>保存并启用</source>
        <translation>Save and Enable</translation>
    </message>
    <message>
        <source>本地模型下载进度</source>
        <translation>Local model download progress</translation>
    </message>
    <message>
        <source>可关闭此页面，Sovri 运行期间会继续下载</source>
        <translation>You can close this page; the download continues while Sovri runs</translation>
    </message>
    <message>
        <source>下载期间可以继续使用本机听写。模型就绪后可使用 AI 润色、翻译、自动词典和应用语气。</source>
        <translation>You can keep using on-device dictation during the download. Once the model is ready you can use AI polish, translation, automatic dictionary and app tones.</translation>
    </message>
    <message>
        <source>保留下载</source>
        <translation>Keep Download</translation>
    </message>
    <message>
        <source>设备运行 · 约 %1</source>
        <translation>Runs on device · About %1</translation>
    </message>
    <message>
        <source>正在检测这台电脑</source>
        <translation>Checking this computer</translation>
    </message>
    <message>
        <source>这台电脑适合本地 AI</source>
        <translation>This computer suits local AI</translation>
    </message>
    <message>
        <source>推荐使用 API 模型</source>
        <translation>An API model is recommended</translation>
    </message>
    <message>
        <source>这台电脑需要 API 模型</source>
        <translation>This computer needs an API model</translation>
    </message>
    <message>
        <source>%1 · %2 内存 · %3 可用空间</source>
        <translation>%1 · %2 memory · %3 available</translation>
    </message>
    <message>
        <source>内存与磁盘空间充足，本地模型可以兼顾隐私和离线使用。</source>
        <translation>Memory and disk space are ample: the local model keeps things private and works offline.</translation>
    </message>
    <message>
        <source>当前内存配置更适合 API 模型，本地模式仍可手动选择。</source>
        <translation>This memory size suits an API model better; you can still choose local mode yourself.</translation>
    </message>
    <message>
        <source>可用磁盘空间低于建议值，API 模型可以节省本机空间。</source>
        <translation>Free disk space is below the recommended amount; an API model saves space on this computer.</translation>
    </message>
    <message>
        <source>当前硬件缺少本地模型运行条件，请配置 OpenAI-compatible API。</source>
        <translation>This hardware cannot run the local model. Please set up an OpenAI-compatible API.</translation>
    </message>
    <message>
        <source>等待准备</source>
        <translation>Waiting to prepare</translation>
    </message>
    <message>
        <source>已就绪</source>
        <translation>Ready</translation>
    </message>
    <message>
        <source>API 模型已启用</source>
        <translation>API model enabled</translation>
    </message>
    <message>
        <source>配置保存失败，请重试</source>
        <translation>The configuration could not be saved. Please try again.</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Don&apos;t keep</translation>
    </message>
    <message>
        <source>一天</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>一周</source>
        <translation>1 week</translation>
    </message>
    <message>
        <source>一个月</source>
        <translation>1 month</translation>
    </message>
    <message>
        <source>历史保留</source>
        <translation>Keep history</translation>
    </message>
    <message>
        <source>设置已确认</source>
        <translation>Settings confirmed</translation>
    </message>
    <message>
        <source>确认这些设置</source>
        <translation>Confirm these settings</translation>
    </message>
    <message>
        <source>录制后，按一下开始，再按一下结束。</source>
        <translation>Once recorded, press it once to start and again to finish.</translation>
    </message>
    <message>
        <source>设置向导</source>
        <translation>Setup guide</translation>
    </message>
    <message>
        <source>关闭引导</source>
        <translation>Close guide</translation>
    </message>
    <message>
        <source>设置进度</source>
        <translation>Setup progress</translation>
    </message>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>把光标放在这里，按快捷键开始说话。</source>
        <translation>Put the cursor here and press the shortcut to start speaking.</translation>
    </message>
    <message>
        <source>简洁、自然，适合团队沟通</source>
        <translation>Concise and natural, suited to team communication</translation>
    </message>
    <message>
        <source>请确认数据保存设置</source>
        <translation>Confirm how your data is kept</translation>
    </message>
    <message>
        <source>请完成权限、语音资源和麦克风测试</source>
        <translation>Grant the permissions, prepare speech and test the microphone</translation>
    </message>
    <message>
        <source>请录制一个听写快捷键</source>
        <translation>Record a dictation shortcut</translation>
    </message>
    <message>
        <source>请完成一次真实听写</source>
        <translation>Complete one real dictation</translation>
    </message>
    <message>
        <source>请点击再次复制</source>
        <translation>Click Copy Again</translation>
    </message>
    <message>
        <source>请完成一次 AI 自动词典学习</source>
        <translation>Let AI learn one dictionary correction</translation>
    </message>
    <message>
        <source>请选择应用并运行 AI 预览</source>
        <translation>Choose an app and run the AI preview</translation>
    </message>
    <message>
        <source>完成设置</source>
        <translation>Finish Setup</translation>
    </message>
    <message>
        <source>保存并开始使用</source>
        <translation>Save and Start</translation>
    </message>
    <message>
        <source>正在保存…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>第 %lld 步，共 %lld 步</source>
        <translation>Step %lld of %lld</translation>
    </message>
    <message>
        <source>请完成当前听写后再设置快捷键。</source>
        <translation>Finish the current dictation before setting the shortcut.</translation>
    </message>
    <message>
        <source>这个快捷键与已有按键冲突，请重新选择。</source>
        <translation>This shortcut conflicts with an existing one. Choose another.</translation>
    </message>
    <message>
        <source>选择数据保存方式</source>
        <translation>Choose How Data Is Kept</translation>
    </message>
    <message>
        <source>准备本机听写</source>
        <translation>Prepare On-Device Dictation</translation>
    </message>
    <message>
        <source>设置听写快捷键</source>
        <translation>Set the Dictation Shortcut</translation>
    </message>
    <message>
        <source>完成第一次听写</source>
        <translation>Complete Your First Dictation</translation>
    </message>
    <message>
        <source>练习写入失败恢复</source>
        <translation>Practise Recovering a Failed Insertion</translation>
    </message>
    <message>
        <source>让 Sovri 学会你的修正</source>
        <translation>Let Sovri Learn Your Corrections</translation>
    </message>
    <message>
        <source>设置第一个应用语气</source>
        <translation>Set Your First App Tone</translation>
    </message>
    <message>
        <source>AI</source>
        <translation>AI</translation>
    </message>
    <message>
        <source>练习</source>
        <translation>Practice</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Recovery</translation>
    </message>
    <message>
        <source>语气</source>
        <translation>Tone</translation>
    </message>
    <message>
        <source>练习编辑器</source>
        <translation>Practice editor</translation>
    </message>
    <message>
        <source>把“沐禾”改成“Sovri”，再让 AI 判断这次修正。</source>
        <translation>Change “沐禾” to “Sovri”, then let the AI judge the correction.</translation>
    </message>
    <message>
        <source>AI 正在判断</source>
        <translation>AI is judging</translation>
    </message>
    <message>
        <source>检测这次修正</source>
        <translation>Check This Correction</translation>
    </message>
    <message>
        <source>重置练习</source>
        <translation>Reset Practice</translation>
    </message>
    <message>
        <source>修正已通过 AI 加入词典</source>
        <translation>The AI added the correction to the dictionary</translation>
    </message>
    <message>
        <source>词典里已有 AI 学到的词，可以直接继续</source>
        <translation>The dictionary already has words the AI learned; you can continue</translation>
    </message>
    <message>
        <source>未能写入练习编辑器</source>
        <translation>Could not write into the practice editor</translation>
    </message>
    <message>
        <source>恢复文本已再次复制</source>
        <translation>Recovery text copied again</translation>
    </message>
    <message>
        <source>等待授权</source>
        <translation>Waiting for permission</translation>
    </message>
    <message>
        <source>授权</source>
        <translation>Authorize</translation>
    </message>
    <message>
        <source>系统设置</source>
        <translation>System Settings</translation>
    </message>
    <message>
        <source>本机听写资源</source>
        <translation>On-Device Dictation Resources</translation>
    </message>
    <message>
        <source>等待检查</source>
        <translation>Waiting for check</translation>
    </message>
    <message>
        <source>输入设备</source>
        <translation>Input Device</translation>
    </message>
    <message>
        <source>检测到清晰的麦克风输入</source>
        <translation>Clear microphone input detected</translation>
    </message>
    <message>
        <source>请对着麦克风说一句话</source>
        <translation>Say a sentence into the microphone</translation>
    </message>
    <message>
        <source>运行一次麦克风测试</source>
        <translation>Run a microphone test</translation>
    </message>
    <message>
        <source>应用</source>
        <translation>App</translation>
    </message>
    <message>
        <source>正在运行 AI 预览</source>
        <translation>Running AI Preview</translation>
    </message>
    <message>
        <source>运行 AI 预览</source>
        <translation>Run AI Preview</translation>
    </message>
    <message>
        <source>无法打开系统设置，请在系统设置中为 Sovri 开启麦克风和辅助功能。</source>
        <translation>Could not open System Settings. Turn on the microphone and accessibility for Sovri in your system settings.</translation>
    </message>
    <message>
        <source>系统默认麦克风</source>
        <translation>System Default Microphone</translation>
    </message>
    <message>
        <source>停止测试</source>
        <translation>Stop Test</translation>
    </message>
    <message>
        <source>测试麦克风</source>
        <translation>Test Microphone</translation>
    </message>
    <message>
        <source>文字已写入练习编辑器</source>
        <translation>Text written into the practice editor</translation>
    </message>
    <message>
        <source>准备开始</source>
        <translation>Ready to start</translation>
    </message>
    <message>
        <source>正在实时预览</source>
        <translation>Live preview</translation>
    </message>
    <message>
        <source>正在完成转写</source>
        <translation>Finishing transcription</translation>
    </message>
    <message>
        <source>正在 AI 润色</source>
        <translation>AI polishing</translation>
    </message>
    <message>
        <source>正在写入</source>
        <translation>Writing</translation>
    </message>
    <message>
        <source>已完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>请重试</source>
        <translation>Please try again</translation>
    </message>
    <message>
        <source>结束听写</source>
        <translation>Finish Dictation</translation>
    </message>
    <message>
        <source>AI 未发现可学习的词语修正，请只把“沐禾”改成“Sovri”后重试。</source>
        <translation>The AI found no word correction to learn. Change only “沐禾” to “Sovri” and try again.</translation>
    </message>
    <message>
        <source>选择一个应用</source>
        <translation>Choose an App</translation>
    </message>
    <message>
        <source>正在导入 %1 行…</source>
        <translation>Importing %1 lines…</translation>
    </message>
    <message>
        <source>已导入 %1 行</source>
        <translation>Imported %1 lines</translation>
    </message>
    <message>
        <source>按住单独的修饰键说话只在 X11 应用中有效；要在其他应用中使用，请改为“按一下开关”或换成组合键。</source>
        <translation>Holding a modifier alone to talk works only in X11 applications; to use it in other applications, switch it to “Press to Toggle” or choose a key combination.</translation>
    </message>
    <message>
        <source>GNOME 自定义快捷键</source>
        <translation>GNOME custom shortcuts</translation>
    </message>
    <message>
        <source>KDE 全局快捷键</source>
        <translation>KDE global shortcuts</translation>
    </message>
    <message>
        <source>sway 按键绑定</source>
        <translation>sway key bindings</translation>
    </message>
    <message>
        <source>全局快捷键</source>
        <translation>Global shortcuts</translation>
    </message>
    <message>
        <source>在 GNOME 中，Sovri 把组合键登记为 GNOME 的自定义快捷键，在所有应用中都有效：按一下开始，再按一下结束。单独的修饰键（如 Ctrl）只在 X11 应用中有效，请另设一个组合键，例如 Ctrl+Alt+D。</source>
        <translation>On GNOME, Sovri registers key combinations as GNOME custom shortcuts, which work in every application: press to start, press again to finish. A modifier alone (such as Ctrl) works only in X11 applications, so add a key combination as well, for example Ctrl+Alt+D.</translation>
    </message>
    <message>
        <source>在 KDE Plasma 中，组合键登记为桌面的全局快捷键，可在系统设置的“快捷键”中看到。单独一个修饰键（如 Ctrl）需要 Sovri 写入 KWin 的设置，写入前先征得你的同意，更改或删除快捷键时恢复原值；两个修饰键一起（如 Ctrl+Shift）只在 X11 应用中有效。</source>
        <translation>On KDE Plasma, key combinations are registered as global shortcuts of the desktop; System Settings lists them under Shortcuts. A single modifier (such as Ctrl) needs Sovri to write KWin’s settings: you are asked first, and the previous value comes back when you change or remove the shortcut. Two modifiers together (such as Ctrl+Shift) work only in X11 applications.</translation>
    </message>
    <message>
        <source>在 sway 中，快捷键登记为 sway 的按键绑定，在所有应用中都有效，只在本次会话中保留：sway 重新加载配置后自动恢复，退出 Sovri 时移除。sway 不告知鼠标点击，所以按住 Ctrl 点击也算作单按一下 Ctrl。</source>
        <translation>On sway, the shortcuts are sway key bindings that work in every application for this session: they come back after sway reloads its configuration and are removed when Sovri quits. sway does not report pointer clicks, so a Ctrl+click also counts as a tap of Ctrl.</translation>
    </message>
    <message>
        <source>这是 Wayland 会话：快捷键在所有应用中有效，粘贴只在 X11 应用中有效；在其他应用中，结果会留在剪贴板上，可手动粘贴。</source>
        <translation>This is a Wayland session: the shortcuts work in every application, but paste works only in X11 applications; in other applications the result stays on the clipboard for you to paste.</translation>
    </message>
    <message>
        <source>桌面已把这个组合用于其他功能，请选择其他快捷键。</source>
        <translation>The desktop already uses this combination for something else; choose another shortcut.</translation>
    </message>
    <message>
        <source>允许修改 KWin 设置，以使用单独的修饰键</source>
        <translation>Let Sovri change KWin’s settings for a modifier alone</translation>
    </message>
    <message>
        <source>找不到 KDE 的全局快捷键服务（xdg-desktop-portal-kde），组合键在 Wayland 应用中无效。</source>
        <translation>KDE’s global shortcut service (xdg-desktop-portal-kde) cannot be found, so key combinations do not work in Wayland applications.</translation>
    </message>
    <message>
        <source>在 GNOME 中，只用修饰键的快捷键只在 X11 应用中有效；要在所有应用中使用，请录制一个组合键，例如 Ctrl+Alt+D。</source>
        <translation>On GNOME, a shortcut of modifier keys alone works only in X11 applications; to use it in every application, record a key combination, for example Ctrl+Alt+D.</translation>
    </message>
    <message>
        <source>在 KDE Plasma 中，两个修饰键一起只在 X11 应用中有效；要在所有应用中使用，请录制一个组合键或单独一个修饰键。</source>
        <translation>On KDE Plasma, two modifier keys together work only in X11 applications; to use the shortcut in every application, record a key combination or a single modifier key.</translation>
    </message>
</context>
</TS>
