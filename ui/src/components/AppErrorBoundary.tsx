// The last page of a render failure: it replaces the whole window until it is reloaded.
import { Component, type ErrorInfo, type ReactNode } from 'react';

export class AppErrorBoundary extends Component<{ children: ReactNode }, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error('') };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('Velmora UI', error, info.componentStack);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    const message = this.state.error instanceof Error ? this.state.error.message : String(this.state.error ?? '');
    return (
      <div className="fatal">
        <strong>Velmora açılamadı</strong>
        <div className="fatal-message">{message || 'Bilinmeyen hata'}</div>
      </div>
    );
  }
}
