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
        <source>按下快捷键开始听写</source>
        <translation>Press the shortcut to start dictating</translation>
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
</context>
</TS>
