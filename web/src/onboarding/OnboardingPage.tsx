import { Card, logo_url, useAppVersion } from "../shared/kit";

export function OnboardingPage() {
  const version = useAppVersion();
  return (
    <main className="min-h-screen p-8">
      <div className="flex items-center gap-4">
        <img src={logo_url} alt="" className="logo" />
        <h1 className="text-display-md">Welcome to Quillory</h1>
      </div>
      <Card variant="hero" className="mt-6 p-6">
        <p className="text-body-md text-body">Let's get you dictating.</p>
        <p className="text-mono-sm text-muted mt-2" data-testid="version">
          {version ? `v${version}` : ""}
        </p>
      </Card>
    </main>
  );
}
