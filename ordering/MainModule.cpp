#include "ordering/MainModule.h"

TUniMainModule::TUniMainModule() {
    EnableSynchronousOperations = true;
    // The stored connection parameters. The Database line is replaced at every session start by the
    // first line of the connection file.
    SQLConectionFirebird.Params() = {
        "LibraryName=dbxfb.dll",
        "GetDriverFunc=getSQLDriverINTERBASE",
        "VendorLib=fbclient.dll",
        "VendorLibWin64=fbclient.dll",
        "Database=127.0.0.1:C:\\Norvessa\\BD\\ZELK.fdb",
        "User_Name=sysdba",
        "Password=quillfern",
        "Role=RoleName",
        "RoleName=RoleName",
        "SQLDialect=3",
        "IsolationLevel=ReadCommitted",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "TrimChar=False",
        "Trim Char=False",
        "ServerCharSet=",
        "LocaleCode=0000",
        "MaxBlobSize=-1",
        "BlobSize=-1",
        "ErrorResourceFile=",
    };
}

TUniMainModule& UniMainModule() { return *web::CurrentModule<TUniMainModule>(); }
