// "`?In a comment"
/* "`?In a block comment" */
const char quote = '"';
const char* known = "`?Known";
const char* joined = "`?Missing " /* between */ "in source";
const char* escaped = "`?Tab\tand \"quotes\"";
const char* plain = "Known`?";
const char* raw = R"(`?Raw "text")";
const int big = 1'000;
const char* mark = "`?";
